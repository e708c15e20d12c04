// The cursor and tray icon commands and the once-per-frame cursor request.
//
// The engine never shows or hides the cursor from a command: it sets CursorRequest, which the
// input step applies; CursorShown keeps the platform's show count balanced (a hide is requested
// only while shown, a show only while hidden).
#include "host/cursor.h"

#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "core/object_tree.h"
#include "draw/presentation.h"
#include "cg_image.h"
#include "host/menus.h"
#include "platform/platform.h"
#include "script/decode_args.h"
#include "script/command_table.h"
#include "window_context.h"

uint8_t CursorMode = 1;
uint8_t CursorAutoHide = 1;
int32_t CursorAutoHideDelay = 2500;
uint8_t CursorShown = 1;
uint8_t CursorRequest;
TrayIconRecord TrayIcon;

namespace {

// The boxes' texts (CP932).
const char ICON_SIZE_BOX[] = "ICON ERR.\r\n\x83\x8C\x83\x43\x83\x84\x83\x54\x83\x43\x83\x59\x82\xAA %dx%d "
                             "\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81\x42";
const char ICON_BITMAP_BOX[] = "ICON CreateDIBSection \x83\x47\x83\x89\x81\x5B";
const char CURSOR_BITMAP_BOX[] = "CURSOR CreateDIBSection \x83\x47\x83\x89\x81\x5B";
const char CURSOR_MAKE_BOX[] = "CURSOR CreateIconIndirect \x83\x47\x83\x89\x81\x5B";

WindowContext* MainWindow() { return WindowContextTable[0]; }

void Box(const char* text) {
    ShowCursorForBox();
    Platform->MessageBox(0, text, nullptr, KR_MB_OK);
}

const DecodedArgument* Arg(int32_t n) { return GivenArgument(n - 1); }
const char* ArgText(const DecodedArgument* a) { return a != nullptr && a->text != nullptr ? a->text : ""; }

// The CG node of argument n's path, walked from the CG tree: 0 with *node (null when not
// found), -1 when the path cannot be resolved or a folder part is missing (reported).
int LookUpCgPath(int32_t n, TreeNode** node) {
    char path[TREE_PATH_SIZE];
    *node = nullptr;
    if (ResolveScriptPath(path, sizeof path, ArgText(Arg(n)), CurrentCgFolder, 0) < 0) return -1;
    const uint8_t quit = QuitFlag;
    *node = FindNodeByPath(CgTreeRoot, path, 2);
    return *node == nullptr && QuitFlag != quit ? -1 : 0;
}

// The main window's client origin in screen coordinates.
void ClientOrigin(int32_t* x, int32_t* y) {
    *x = *y = 0;
    PlatformRect r{};
    if (MainWindow() != nullptr && Platform->GetClientRect(MainWindow()->hwnd, &r) == 0) {
        *x = r.left;
        *y = r.top;
    }
}

// Arguments 6 and 7: the cursor moves to the value along one axis of the main window's client
// area (plus the picture's offset), the other axis staying where it is.
void MoveCursorAxis(bool horizontal, int64_t value) {
    int32_t sx = 0, sy = 0, ox = 0, oy = 0;
    Platform->GetCursorPos(&sx, &sy);
    ClientOrigin(&ox, &oy);
    const int32_t v = static_cast<int32_t>(value);
    if (horizontal) {
        if (MainWindow() != nullptr) MainWindow()->mouseX = v;
        sx = ox + v + PictureOffset.x;
    } else {
        if (MainWindow() != nullptr) MainWindow()->mouseY = v;
        sy = oy + v + PictureOffset.y;
    }
    Platform->SetCursorPos(sx, sy);
}

void SetCursorMode(int64_t mode) {
    WindowContext* m = MainWindow();
    switch (mode) {
    case 0:
        if (CursorShown == 1) {
            CursorRequest = 2;
            CursorShown = 0;
        }
        if (m != nullptr) m->cursorHidden = 0;
        CursorAutoHide = 0;
        CursorMode = 0;
        break;
    case 1:
        if ((m == nullptr || m->cursorHidden == 0) && CursorShown == 0) ForceCursorVisible();
        CursorAutoHide = 1;
        CursorMode = 1;
        break;
    case 2:
        ForceCursorVisible();
        if (m != nullptr) m->cursorHidden = 0;
        CursorAutoHide = 0;
        CursorMode = 2;
        break;
    default: break;
    }
}

// The pixels of the CG a node carries, null when it has none.
const CgImage* PixelsOf(const TreeNode* node) {
    const CgImage* cg = node != nullptr ? static_cast<const CgImage*>(node->payload) : nullptr;
    return cg != nullptr && cg->pixels != nullptr && cg->width > 0 && cg->height > 0 ? cg : nullptr;
}

// Gives the platform the icon, the kept tooltip and the tray menu (the "MENUSET" submenu of
// the tray group, as the tray menu shows it): 0, or -1 without a tray.
int32_t SendTrayIcon() {
    static PlatformMenuList list;
    FillPlatformMenus(MENU_TRAY_GROUP, &list);
    const BuiltMenu* top = MenuHandleTable.menus[MENU_TRAY_GROUP][0];
    const int32_t sub = top != nullptr && top->count > 0 && top->items[0].submenu > 0 ? top->items[0].submenu : -1;
    const PlatformTrayIcon icon{TrayIcon.hasIcon ? TrayIcon.pixels : nullptr,
                                TrayIcon.tooltip,
                                MainWindow() != nullptr ? MainWindow()->hwnd : 0,
                                sub >= 0 ? list.menus : nullptr,
                                sub >= 0 ? list.count : 0,
                                sub};
    const int32_t result = Platform->SetTrayIcon(&icon);
    ReleasePlatformMenus(&list);
    return result;
}

void ShowTrayIcon(const TreeNode* iconNode) {
    TrayIcon.hasIcon = 0;  // the previous icon made from a CG goes
    if (iconNode != nullptr) {
        const CgImage* cg = static_cast<const CgImage*>(iconNode->payload);
        if (cg == nullptr || cg->width != TRAY_ICON_SIZE || cg->height != TRAY_ICON_SIZE) {
            char text[128];
            std::snprintf(text, sizeof text, ICON_SIZE_BOX, TRAY_ICON_SIZE, TRAY_ICON_SIZE);
            Box(text);
        } else if (PixelsOf(iconNode) == nullptr) {
            Box(ICON_BITMAP_BOX);
        } else {
            std::memcpy(TrayIcon.pixels, cg->pixels, sizeof TrayIcon.pixels);
            TrayIcon.hasIcon = 1;
        }
    }
    // Without a tray (no session bus, no watcher) the icon is simply not there; the game goes on.
    TrayIcon.added = SendTrayIcon() == 0 ? 1 : 0;
}

}  // namespace

void ForceCursorVisible() {
    if (CursorShown != 0) return;
    if (MainWindow() != nullptr) MainWindow()->cursorHidden = 0;
    CursorRequest = 1;
    CursorShown = 1;
}

void ApplyCursorRequest() {
    if (CursorRequest == 1) Platform->ShowCursor(1);
    if (CursorRequest == 2) Platform->ShowCursor(0);
    CursorRequest = 0;
}

void ShowCursorForBox() {
    ApplyCursorRequest();
    ForceCursorVisible();
    ApplyCursorRequest();
}

namespace {

// The error dialog shows the cursor as every modal box does, and puts it back as it was once the
// dialog has closed, so a cursor that cursor mode 0 or the auto-hide had hidden is hidden again
// and every ShowCursor(TRUE) has its ShowCursor(FALSE). before: 0 shown, 1 hidden, 3 hidden by
// the auto-hide countdown.
uint8_t ShowCursorForErrorDialog() {
    ApplyCursorRequest();
    WindowContext* m = MainWindow();
    const uint8_t before = CursorShown != 0 ? 0 : m != nullptr && m->cursorHidden ? 3 : 1;
    ShowCursorForBox();
    return before;
}

void RestoreCursorAfterErrorDialog(uint8_t before) {
    if (before == 0 || CursorShown == 0) return;
    if (before == 3 && MainWindow() != nullptr) MainWindow()->cursorHidden = 1;
    CursorShown = 0;
    CursorRequest = 2;
    ApplyCursorRequest();
}

}  // namespace

void RemoveTrayIcon() {
    if (!TrayIcon.added) return;
    TrayIcon.added = 0;
    TrayIcon.hasIcon = 0;
    Platform->SetTrayIcon(nullptr);
}

int MakeCursorFromCg(uint32_t, TreeNode* node, int32_t hotX, int32_t hotY) {
    const CgImage* cg = PixelsOf(node);
    if (cg == nullptr) {
        Box(CURSOR_BITMAP_BOX);
        return 0;
    }
    if (Platform->SetImageCursor(cg->pixels, cg->width, cg->height, hotX, hotY) != 0) {
        Box(CURSOR_MAKE_BOX);
        return 0;
    }
    return 1;
}

int CmdCursorSettings() {
    if (DecodeArguments(CURSOR_SETTINGS_SLOT) != 0) return -1;
    WindowContext* m = MainWindow();
    if (const DecodedArgument* a = Arg(1)) SetCursorMode(a->value);
    if (const DecodedArgument* a = Arg(2)) CursorAutoHideDelay = static_cast<int32_t>(a->value);
    if (m != nullptr) {
        if (const DecodedArgument* a = Arg(3)) m->revealOnMove = static_cast<uint8_t>(a->value);
        if (const DecodedArgument* a = Arg(4)) m->revealOnButton = static_cast<uint8_t>(a->value);
        if (const DecodedArgument* a = Arg(5)) m->revealOnWheel = static_cast<uint8_t>(a->value);
    }
    if (const DecodedArgument* a = Arg(6)) MoveCursorAxis(true, a->value);
    if (const DecodedArgument* a = Arg(7)) MoveCursorAxis(false, a->value);
    if (const DecodedArgument* a = Arg(8)) {
        int32_t shape = KR_CURSOR_ARROW;
        if (a->value >= KR_CURSOR_IBEAM && a->value <= KR_CURSOR_HELP) shape = static_cast<int32_t>(a->value);
        Platform->SetSystemCursor(shape);
    }
    const int32_t hotX = Arg(9) != nullptr ? static_cast<uint16_t>(Arg(9)->value) : 0;
    const int32_t hotY = Arg(10) != nullptr ? static_cast<uint16_t>(Arg(10)->value) : 0;
    if (Arg(11) != nullptr) {
        TreeNode* node = nullptr;
        if (LookUpCgPath(11, &node) < 0) return -1;
        if (node == nullptr) return 0;
        MakeCursorFromCg(m != nullptr ? m->hwnd : 0, node, hotX, hotY);
    }
    return 0;
}

int CmdTrayIcon() {
    if (DecodeArguments(TRAY_ICON_SLOT) != 0) return -1;
    TreeNode* iconNode = nullptr;
    if (Arg(3) != nullptr) {
        if (LookUpCgPath(3, &iconNode) < 0) return -1;
        if (iconNode == nullptr) return 0;
    }
    if (const DecodedArgument* a = Arg(2)) {
        const char* text = ArgText(a);
        const size_t n = ShiftJisCutLength(text, TRAY_TOOLTIP_BYTES);
        std::memcpy(TrayIcon.tooltip, text, n);
        TrayIcon.tooltip[n] = '\0';
    }
    if (const DecodedArgument* a = Arg(1)) {
        if (a->value != 1) {
            RemoveTrayIcon();
        } else {
            ShowTrayIcon(iconNode);
        }
    }
    if (Arg(4) != nullptr) {
        char path[TREE_PATH_SIZE];
        if (ResolveScriptPath(path, sizeof path, ArgText(Arg(4)), CurrentMenuFolder, 0) < 0) return -1;
        const uint8_t quit = QuitFlag;
        TreeNode* menu = FindNodeByPath(MenuTreeRoot, path, 2);
        if (menu == nullptr) return QuitFlag != quit ? -1 : 0;
        BuildMenuSet(MENU_TRAY_GROUP, menu);
        // A tray host draws the menu itself, so a shown icon gets the rebuilt menu at once.
        if (TrayIcon.added) TrayIcon.added = SendTrayIcon() == 0 ? 1 : 0;
    }
    return 0;
}

void InstallCursorHandlers() {
    InstallCommandHandler(CURSOR_SETTINGS_SLOT, CmdCursorSettings);
    InstallCommandHandler(TRAY_ICON_SLOT, CmdTrayIcon);
    ErrorDialogCursor = {ShowCursorForErrorDialog, RestoreCursorAfterErrorDialog};
}

void ResetCursorState() {
    CursorMode = 1;
    CursorAutoHide = 1;
    CursorAutoHideDelay = 2500;
    CursorShown = 1;
    CursorRequest = 0;
    TrayIcon = TrayIconRecord{};
}
