// Menus: the MenuItem payload of the menu tree, building the three groups of menus from the
// tree, handing them to the platform (menu bar, popup), the popup request of the frame step and
// the define, popup, delete and query commands.
//
// Divisions: items; building; window menu and popup; commands.
#include "host/menus.h"

#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/object_tree.h"
#include "core/span_kernels.h"
#include "host/display_state.h"
#include "host/windows.h"
#include "image/cg_commands.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "script/command_table.h"
#include "script/decode_args.h"
#include "script/variables.h"
#include "tree_payloads.h"
#include "window_context.h"

// The built menus of all three groups, plus the counter shared by one build and its recursive
// calls; SetWindowMenuByPath resets the counter to 0 and BuildMenuSet to 1 before building.
MenuHandleTableRecord MenuHandleTable;
// Set by CmdShowPopupMenu; ShowPendingPopupMenu reads it and clears kind back to 0.
PopupMenuRequestRecord PopupMenuRequest;

namespace {
// Set by AttachWindowMenu; DestroyWindowMenus clears it only for the window group.
uint8_t window_menu_attached;  // the built window menu hangs on a window
}  // namespace

// Walks the text one character at a time using ShiftJisCharBytes and stops before a character that
// would end past maxBytes. Example: with maxBytes 260 and a two-byte character starting at byte
// 259, n is 259, and 259 + 2 > 260, so 259 bytes are kept. Empty text gives 0.
size_t ShiftJisCutLength(const char* text, size_t maxBytes) {
    size_t n = 0;
    while (text[n] != '\0') {
        const size_t step = ShiftJisCharBytes(text + n);
        if (n + step > maxBytes) break;
        n += step;
    }
    return n;
}

// ---- items ------------------------------------------------------------------------------------

namespace {

// A null node gives null, and so does a node whose payload is null, such as one FreeMenuNode has
// already stripped.
MenuItem* ItemOf(const TreeNode* node) { return node != nullptr ? static_cast<MenuItem*>(node->payload) : nullptr; }

// Texts longer than the item's buffer keep their first 260 bytes, cut at a character boundary.
void SetItemText(MenuItem* item, const char* text) {
    // MENU_TEXT_SIZE - 1 leaves the last byte for the NUL written below.
    const size_t n = ShiftJisCutLength(text, MENU_TEXT_SIZE - 1);
    std::memcpy(item->text, text, n);
    item->text[n] = '\0';
}

}  // namespace

// All fields are zero, so text is null, shown is 0 and enabled is 0.
MenuItem* NewRootMenuItem() { return static_cast<MenuItem*>(AllocZeroed(sizeof(MenuItem))); }

// The item becomes the node's payload only when both allocations succeed. On failure both are
// freed, out-of-memory is reported, and the node is left without a payload. A null node returns
// null with no report.
MenuItem* NewMenuItem(TreeNode* node, const char* text) {
    if (node == nullptr) return nullptr;
    MenuItem* item = static_cast<MenuItem*>(AllocZeroed(sizeof(MenuItem)));
    char* buffer = static_cast<char*>(AllocZeroed(MENU_TEXT_SIZE));
    if (item == nullptr || buffer == nullptr) {
        std::free(item);
        std::free(buffer);
        ReportScriptError(MSG_OUT_OF_MEMORY, 1);
        return nullptr;
    }
    item->text = buffer;
    item->shown = 1;
    // Any non-zero value leaves the built item ungrayed, because BuildMenuFromTree only tests for
    // 0. CmdQueryMenuItem reports this value as 256.
    item->enabled = 256;
    SetItemText(item, text != nullptr ? text : "");
    node->payload = item;
    return item;
}

void FreeMenuItemPayload(MenuItem* item) {
    if (item == nullptr) return;
    std::free(item->text);
    std::free(item);
}

// Unlinking first removes the node from its parent's child list. The payload pointer is nulled
// after being freed, so the node holds no dangling pointer when FreeTreeNode gets it.
void FreeMenuNode(TreeNode* node) {
    if (node == nullptr) return;
    UnlinkChild(node);
    FreeMenuItemPayload(ItemOf(node));
    node->payload = nullptr;
    FreeTreeNode(node);
}

// The loop rereads firstChild on each pass, because FreeMenuNode unlinks the child it frees. Each
// child's own subtree is emptied first. The folder itself is not freed.
void FreeMenuSubtree(TreeNode* folder) {
    if (folder == nullptr) return;
    while (folder->firstChild != nullptr) {
        TreeNode* child = folder->firstChild;
        FreeMenuSubtree(child);
        FreeMenuNode(child);
    }
}

// ---- building ---------------------------------------------------------------------------------

namespace {

// Zeroed memory gives count 0 and null items, which the first realloc in AppendItem treats like
// malloc.
BuiltMenu* NewBuiltMenu() { return static_cast<BuiltMenu*>(AllocZeroed(sizeof(BuiltMenu))); }

void FreeBuiltMenu(BuiltMenu* menu) {
    if (menu == nullptr) return;
    std::free(menu->items);
    std::free(menu);
}

// Appends an item; false when memory ran out (the item is then missing).
bool AppendItem(BuiltMenu* menu, const BuiltMenuItem& item) {
    // Grows by exactly one record per append. On failure the old array and count are left
    // untouched.
    void* grown = std::realloc(menu->items, sizeof(BuiltMenuItem) * (menu->count + 1));
    if (grown == nullptr) return false;
    menu->items = static_cast<BuiltMenuItem*>(grown);
    menu->items[menu->count++] = item;
    return true;
}

}  // namespace

// Fills group entry m, the counter before it is incremented; the caller must already have
// allocated that entry. When a child folder gets a submenu, the next counter value is allocated
// and the recursion consumes it, so entries are numbered depth first. Example: the top menu is
// built into entry 0 (counter 0 to 1), the first sub-folder gets entry 1 (counter to 2), and its
// own sub-folder gets entry 2.
int BuildMenuFromTree(int32_t group, TreeNode* folder) {
    const int32_t m = MenuHandleTable.counter++;
    // The counter is incremented even when this returns early. Example: a counter of 127 returns
    // -1; a null folder returns 0 and builds nothing.
    if (m >= MENU_BUILD_LIMIT || folder == nullptr) return m >= MENU_BUILD_LIMIT ? -1 : 0;
    BuiltMenu* menu = MenuHandleTable.menus[group][m];
    // The entry stays null when NewBuiltMenu failed; the build then quietly skips this menu.
    if (menu == nullptr) return 0;
    for (int64_t i = 1; i <= folder->childCount; i++) {
        TreeNode* child = GetNthChild(folder, i);
        const MenuItem* source = ItemOf(child);
        // Skipping a hidden folder also leaves out its whole subtree.
        if (source == nullptr || source->shown == 0) continue;
        BuiltMenuItem item{};
        item.id = static_cast<uint32_t>(source->value);
        item.grayed = source->enabled == 0 ? 1 : 0;
        item.checked = source->checked == 1 ? 1 : 0;
        item.submenu = -1;
        // Copies the whole MENU_TEXT_SIZE buffer. The NUL forced into the last byte bounds the
        // copy.
        std::memcpy(item.text, source->text, MENU_TEXT_SIZE);
        item.text[MENU_TEXT_SIZE - 1] = '\0';
        // Empty text makes a grayed separator, even for a folder with children.
        if (item.text[0] == '\0') {
            item.separator = 1;
            item.grayed = 1;
        } else if (child->isFolder && child->childCount > 0 && MenuHandleTable.counter < MENU_HANDLES_PER_GROUP) {
            item.submenu = MenuHandleTable.counter;
            MenuHandleTable.menus[group][item.submenu] = NewBuiltMenu();
        }
        if (!AppendItem(menu, item)) {
            ReportScriptError(MSG_OUT_OF_MEMORY, 1);
            return -1;
        }
        // Recursing right after the append keeps the entry numbers in step with the submenu
        // numbers assigned above. A -1 from any depth is passed all the way up.
        if (item.submenu >= 0 && BuildMenuFromTree(group, child) < 0) return -1;
    }
    return 0;
}

// Works for any group, but clears the attached flag only for the window group. The counter is not
// reset here.
void DestroyWindowMenus(int32_t group) {
    if (group == MENU_WINDOW_GROUP) window_menu_attached = 0;
    for (BuiltMenu*& menu : MenuHandleTable.menus[group]) {
        FreeBuiltMenu(menu);
        menu = nullptr;
    }
}

void DestroyMenuHandles() {
    for (int32_t g = 0; g < MENU_GROUP_COUNT; g++) DestroyWindowMenus(g);
    MenuHandleTable.counter = 0;
}

// ---- window menu and popup ----------------------------------------------------------------------

void FillPlatformMenus(int32_t group, PlatformMenuList* list) {
    // List index e mirrors group entry e, so a submenu number can be used as a list index. count
    // ends one past the last non-empty entry. Example: if only entries 0 and 3 hold items, count
    // is 4 and entries 1 and 2 are {nullptr, 0}. The texts point into the built menus, and
    // separators get a null text.
    list->count = 0;
    for (int32_t e = 0; e < MENU_HANDLES_PER_GROUP; e++) {
        const BuiltMenu* menu = MenuHandleTable.menus[group][e];
        list->items[e] = nullptr;
        list->menus[e] = PlatformMenu{nullptr, 0};
        if (menu == nullptr || menu->count == 0) continue;
        PlatformMenuItem* items = static_cast<PlatformMenuItem*>(std::calloc(menu->count, sizeof(PlatformMenuItem)));
        if (items == nullptr) continue;
        for (int32_t i = 0; i < menu->count; i++) {
            const BuiltMenuItem& b = menu->items[i];
            items[i] = {b.separator ? nullptr : b.text, b.id, b.grayed, b.checked, b.submenu};
        }
        list->items[e] = items;
        list->menus[e] = PlatformMenu{items, menu->count};
        list->count = e + 1;
    }
}

void ReleasePlatformMenus(PlatformMenuList* list) {
    for (PlatformMenuItem*& items : list->items) {
        std::free(items);
        items = nullptr;
    }
}

int AttachWindowMenu(uint32_t window, const BuiltMenu* menu) {
    // The menu argument only decides between attaching and detaching. The items attached are
    // always taken from the window group.
    const uint32_t target = DisplayState.fullScreen && MenuBarWindow.hwnd != 0 ? MenuBarWindow.hwnd : window;
    window_menu_attached = menu != nullptr ? 1 : 0;
    if (menu == nullptr) {
        Platform->SetWindowMenu(target, nullptr, 0);
        return 0;
    }
    // The list is static, which keeps this large struct out of the stack frame.
    static PlatformMenuList list;
    FillPlatformMenus(MENU_WINDOW_GROUP, &list);
    // When the group has no non-empty menus, count is 1, so the platform receives a single empty
    // menu.
    Platform->SetWindowMenu(target, list.menus, list.count > 0 ? list.count : 1);
    ReleasePlatformMenus(&list);
    return 0;
}

int SetWindowMenuByPath(const char* menuPath, uint32_t window) {
    // A null or empty path destroys the window group, resets the counter and detaches the bar.
    if (menuPath == nullptr || menuPath[0] == '\0') {
        DestroyWindowMenus(MENU_WINDOW_GROUP);
        MenuHandleTable.counter = 0;
        AttachWindowMenu(window, nullptr);
        return 0;
    }
    TreeNode* node = FindNodeByPath(MenuTreeRoot, menuPath, 2);
    // When the path names no node, the error is reported and the current bar and built menus stay
    // untouched.
    if (node == nullptr) {
        ReportScriptErrorFormatted(MSG_MENU_PATH_MISSING, 1, CommandSlotName(WINDOW_COMMAND_SLOT), menuPath);
        return -1;
    }
    DestroyWindowMenus(MENU_WINDOW_GROUP);
    MenuHandleTable.counter = 0;
    // The counter was just reset to 0, so the build fills this entry.
    MenuHandleTable.menus[MENU_WINDOW_GROUP][0] = NewBuiltMenu();
    // A build that stopped at the menu limit is not attached; the bar shown before it was
    // destroyed with the group, so the window is left without one.
    const bool built = BuildMenuFromTree(MENU_WINDOW_GROUP, node) == 0;
    AttachWindowMenu(window, built ? MenuHandleTable.menus[MENU_WINDOW_GROUP][0] : nullptr);
    return 0;
}

int WindowMenuAttached() { return window_menu_attached; }

void BuildMenuSet(int32_t group, TreeNode* folder) {
    DestroyWindowMenus(group);
    BuiltMenu* top = NewBuiltMenu();
    MenuHandleTable.menus[group][0] = top;
    // A counter of 1 makes BuildMenuFromTree fill entry 1, the submenu of the MENUSET item. The
    // build's result is ignored, so a build stopped at the limit leaves a partial menu. If the top
    // menu could not be allocated, no item is added and ShowPendingPopupMenu shows nothing.
    MenuHandleTable.counter = 1;
    BuiltMenuItem set{};
    std::memcpy(set.text, "MENUSET", 8);
    set.id = 1;
    set.submenu = 1;
    MenuHandleTable.menus[group][1] = NewBuiltMenu();
    if (top != nullptr) AppendItem(top, set);
    BuildMenuFromTree(group, folder);
}

void ShowPendingPopupMenu() {
    const uint8_t kind = PopupMenuRequest.kind;
    if (kind == 0) return;
    // The request is cleared before showing, so each request produces at most one menu.
    PopupMenuRequest.kind = 0;
    // Kind 2 selects the tray group; any other non-zero kind selects the popup group.
    const int32_t group = kind == 2 ? MENU_TRAY_GROUP : MENU_POPUP_GROUP;
    const BuiltMenu* top = MenuHandleTable.menus[group][0];
    const uint32_t owner = WindowContextTable[0] != nullptr ? WindowContextTable[0]->hwnd : 0;
    int32_t chosen = 0;
    // The menu is shown only when the top's first item has a submenu above 0, which is the shape
    // BuildMenuSet produces. KR_WM_COMMAND is posted either way.
    if (top != nullptr && top->count > 0 && top->items[0].submenu > 0) {
        static PlatformMenuList list;
        FillPlatformMenus(group, &list);
        const int32_t sub = top->items[0].submenu;
        // A submenu without items is still shown (as an empty menu).
        if (list.count <= sub) list.count = sub + 1;
        chosen = Platform->TrackPopupMenu(owner, list.menus, list.count, sub, PopupMenuRequest.x,
                                          PopupMenuRequest.y);
        ReleasePlatformMenus(&list);
    }
    PostEngineMessage(owner, KR_WM_COMMAND, static_cast<uint32_t>(chosen), 0);
}

// ---- commands ---------------------------------------------------------------------------------

namespace {

// n is 1-based and GivenArgument is 0-based. Null means the argument was not given.
const DecodedArgument* Arg(int32_t n) { return GivenArgument(n - 1); }
const char* ArgText(const DecodedArgument* a) { return a != nullptr && a->text != nullptr ? a->text : ""; }

// The node of argument n's menu path: 0 found or not (*node null), -1 when the path cannot be
// resolved or a folder part is missing (reported). *kind is the path's kind.
int LookUpMenuPath(int32_t n, char* path, TreeNode** node, int* kind) {
    *node = nullptr;
    *kind = ResolveScriptPath(path, TREE_PATH_SIZE, ArgText(Arg(n)), CurrentMenuFolder, 0);
    if (*kind < 0) return -1;
    // A node that is not found counts as an error only when the lookup changed QuitFlag, meaning a
    // missing folder part was reported.
    const uint8_t quit = QuitFlag;
    *node = FindNodeByPath(MenuTreeRoot, path, static_cast<int8_t>(*kind));
    return *node == nullptr && QuitFlag != quit ? -1 : 0;
}

// The sort key of argument 3 by its operator: the base is the node's key, or 1 for a new item;
// -=, *= and /= keep at least 1.
int64_t SortKeyFromArgument(const DecodedArgument* a, const TreeNode* node) {
    const int64_t base = node != nullptr ? node->sortKey : 1;
    return ApplyArgOperatorMin(a->assignOperator, base, a->value, 1);
}

void ApplyItemArguments(MenuItem* item) {
    // Each of arguments 4 to 7 is applied only when given, and its value is truncated to the width
    // of its field.
    if (const DecodedArgument* a = Arg(4)) item->shown = static_cast<uint8_t>(a->value);
    if (const DecodedArgument* a = Arg(5)) item->enabled = static_cast<int16_t>(a->value);
    if (const DecodedArgument* a = Arg(6)) item->checked = static_cast<uint8_t>(a->value);
    if (const DecodedArgument* a = Arg(7)) item->value = a->value;
}

}  // namespace

int CmdDefineMenuItem() {
    if (DecodeArguments(DEFINE_MENU_ITEM_SLOT) != 0) return -1;
    char path[TREE_PATH_SIZE];
    TreeNode* node = nullptr;
    int kind = 0;
    if (LookUpMenuPath(1, path, &node, &kind) < 0) return -1;
    // -1 marks argument 3 as not given. For an existing node, a given argument 3 moves the node to
    // the new key.
    int64_t key = -1;
    if (const DecodedArgument* a = Arg(3)) {
        key = SortKeyFromArgument(a, node);
        if (node != nullptr) MoveNodeToSortKey(node, key);
    }
    if (node == nullptr) {
        if (Arg(2) == nullptr) {
            ReportScriptErrorFormatted(MSG_NEW_ITEM_WITHOUT_TEXT, 1, CommandSlotName(DEFINE_MENU_ITEM_SLOT), path);
            return -1;
        }
        if (key == -1) {
            ReportScriptErrorFormatted(MSG_NEW_ITEM_WITHOUT_KEY, 1, CommandSlotName(DEFINE_MENU_ITEM_SLOT));
            return -1;
        }
        // The new node's payload is set right after creation; if that fails the node is freed
        // again, so the tree keeps no item-less node from this command.
        node = CreateTreeNode(MenuTreeRoot, path, static_cast<uint8_t>(kind == 1), key, nullptr);
        if (node == nullptr) return -1;
        if (NewMenuItem(node, ArgText(Arg(2))) == nullptr) {
            FreeMenuNode(node);
            return -1;
        }
    } else if (Arg(2) != nullptr && ItemOf(node) != nullptr) {
        SetItemText(ItemOf(node), ArgText(Arg(2)));
    }
    if (MenuItem* item = ItemOf(node)) ApplyItemArguments(item);
    return 0;
}

int CmdShowPopupMenu() {
    if (DecodeArguments(SHOW_POPUP_MENU_SLOT) != 0) return -1;
    char path[TREE_PATH_SIZE];
    if (ResolveScriptPath(path, sizeof path, ArgText(Arg(1)), CurrentMenuFolder, 0) < 0) return -1;
    const uint8_t quit = QuitFlag;
    TreeNode* node = FindNodeByPath(MenuTreeRoot, path, 2);
    // A path that names no node is ignored, unless the lookup reported an error.
    if (node == nullptr) return QuitFlag != quit ? -1 : 0;
    const DecodedArgument* show = Arg(2);
    // Nothing is built or requested unless argument 2 is exactly 1. The menu appears at the next
    // ShowPendingPopupMenu.
    if (show == nullptr || show->value != 1) return 0;
    BuildMenuSet(MENU_POPUP_GROUP, node);
    int32_t x = 0, y = 0;
    Platform->GetCursorPos(&x, &y);
    // At the cursor: a picture centred in full screen must not move the menu away from it.
    PopupMenuRequest = {1, x, y};
    return 0;
}

int CmdDeleteMenuItem() {
    if (DecodeArguments(DELETE_MENU_ITEM_SLOT) != 0) return -1;
    char path[TREE_PATH_SIZE];
    TreeNode* node = nullptr;
    int kind = 0;
    if (LookUpMenuPath(1, path, &node, &kind) < 0) return -1;
    // A missing node is ignored. For a folder, its descendants are freed first, then the node
    // itself.
    if (node == nullptr) return 0;
    if (node->isFolder) FreeMenuSubtree(node);
    FreeMenuNode(node);
    return 0;
}

int CmdQueryMenuItem() {
    if (DecodeArguments(QUERY_MENU_ITEM_SLOT) != 0) return -1;
    char path[TREE_PATH_SIZE];
    TreeNode* node = nullptr;
    int kind = 0;
    // Argument 1 is the output reference and argument 2 the path. A missing item clears the
    // element.
    if (LookUpMenuPath(2, path, &node, &kind) < 0) return -1;
    const DecodedArgument* out = Arg(1);
    if (out == nullptr) return 0;
    const int32_t var = out->referenceVariable;
    const int32_t index = out->referenceElement;
    const MenuItem* item = ItemOf(node);
    if (item == nullptr) {
        ClearElement(var, index);
        return 0;
    }
    // Only the first given argument in this order is answered. Example: with both 5 and 6 given, 6
    // comes first here, so shown is written. Argument 4 writes 1, marking that the item exists;
    // argument 3 writes the text, and only into a string variable.
    static const int32_t ORDER[] = {4, 6, 7, 5, 8, 9, 3};
    for (int32_t n : ORDER) {
        if (Arg(n) == nullptr) continue;
        switch (n) {
        case 4: SetIntegerElement(var, index, 1); break;
        case 6: SetIntegerElement(var, index, item->shown); break;
        case 7: SetIntegerElement(var, index, item->enabled); break;
        case 5: SetIntegerElement(var, index, node->sortKey); break;
        case 8: SetIntegerElement(var, index, item->checked); break;
        case 9: SetIntegerElement(var, index, item->value); break;
        default: {
            const ScriptVariable* v = FindVariable(var);
            if (v != nullptr && v->type == VARIABLE_STRING) SetStringElement(var, index, item->text);
        }
        }
        // This break leaves the for loop; the breaks inside the switch only leave the switch.
        break;
    }
    return 0;
}

void InstallMenuHandlers() {
    InstallCommandHandler(DEFINE_MENU_ITEM_SLOT, CmdDefineMenuItem);
    InstallCommandHandler(SHOW_POPUP_MENU_SLOT, CmdShowPopupMenu);
    InstallCommandHandler(DELETE_MENU_ITEM_SLOT, CmdDeleteMenuItem);
    InstallCommandHandler(QUERY_MENU_ITEM_SLOT, CmdQueryMenuItem);
}
