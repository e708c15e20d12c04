// Menus built from the menu tree: the MenuItem payload of its nodes, the three groups of built
// menus (the window menu bar, the popup menu, the tray menu), the popup request the frame step
// shows, and the four menu commands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "tree_node.h"

enum : int32_t {
    MENU_TEXT_SIZE = 261,        // 260 bytes of text and the NUL
    MENU_GROUP_COUNT = 3,        // 0 window menu, 1 popup menu, 2 tray menu
    MENU_HANDLES_PER_GROUP = 128,
    MENU_BUILD_LIMIT = 127,      // menus one build may make, the top menu included
    MENU_WINDOW_GROUP = 0,
    MENU_POPUP_GROUP = 1,
    MENU_TRAY_GROUP = 2,
    DEFINE_MENU_ITEM_SLOT = 48,
    SHOW_POPUP_MENU_SLOT = 49,
    DELETE_MENU_ITEM_SLOT = 50,
    QUERY_MENU_ITEM_SLOT = 51,
    WINDOW_COMMAND_SLOT = 87,
    MSG_NEW_ITEM_WITHOUT_TEXT = 100260,  // (command name, path)
    MSG_NEW_ITEM_WITHOUT_KEY = 100240,   // (command name)
    MSG_MENU_PATH_MISSING = 101250,      // (command name, path)
};

// The payload of a menu-tree node.
struct MenuItem {
    char* text;       // MENU_TEXT_SIZE bytes; empty text makes the item a separator
    uint8_t shown;    // 0: left out of every built menu
    int16_t enabled;  // 0: grayed
    uint8_t checked;  // 1: check mark
    int64_t value;    // low 32 bits: the command id
};

// One item of a built menu: a copy of what the tree held when the menu was built.
struct BuiltMenuItem {
    char text[MENU_TEXT_SIZE];  // empty for a separator
    uint32_t id;
    uint8_t separator, grayed, checked;
    int32_t submenu;  // entry of the submenu in the same group, -1 for a command item
};
// A built menu (a menu handle): its items in display order.
struct BuiltMenu {
    int32_t count;
    BuiltMenuItem* items;  // count records, owned
};

// The built menus by group; entry 0 of a group is its top menu, the following entries its
// submenus in the order they were made. The counter counts the menus of the current build.
struct MenuHandleTableRecord {
    BuiltMenu* menus[MENU_GROUP_COUNT][MENU_HANDLES_PER_GROUP];
    int32_t counter;
};
extern MenuHandleTableRecord MenuHandleTable;

// The popup menu the next frame shows: kind 1 the popup group, 2 the tray group, at a screen
// position.
struct PopupMenuRequestRecord {
    uint8_t kind;  // 0 none
    int32_t x, y;
};
extern PopupMenuRequestRecord PopupMenuRequest;

// Cuts text to at most maxBytes bytes without splitting a two-byte Shift-JIS character; the
// number of bytes kept.
size_t ShiftJisCutLength(const char* text, size_t maxBytes);

// Builds the folder's items into the next menu of the group (group entry = the counter, which
// then counts up). 0, or -1 when the build reached its limit of menus.
int BuildMenuFromTree(int32_t group, TreeNode* folder);
// Frees every built menu of the group; the entries become null.
void DestroyWindowMenus(int32_t group);
// Gives the window the menu bar (group 0) or, with null, takes its menu bar away. In full
// screen the menu goes to the menu-bar window instead.
int AttachWindowMenu(uint32_t window, const BuiltMenu* menu);
// Builds the window menu from the menu-tree node at the tree path menuPath ("" takes it away):
// 0, or -1 when the path names no node (101250, fatal, naming the window command).
int SetWindowMenuByPath(const char* menuPath, uint32_t window);
// 1 while the built window menu hangs on a window (the main window or, in full screen, the
// menu-bar window); 0 when none was attached or its build failed.
int WindowMenuAttached();
// The group rebuilt as a top menu with one "MENUSET" item (id 1) whose submenu holds folder's
// items: the popup and tray menus.
void BuildMenuSet(int32_t group, TreeNode* folder);
// A group as the platform's menu list: entry e is list index e (empty where a group entry is
// null), so submenu entries index the list directly. count is the list length.
struct PlatformMenuList {
    PlatformMenu menus[MENU_HANDLES_PER_GROUP];
    PlatformMenuItem* items[MENU_HANDLES_PER_GROUP];
    int32_t count;
};
// Fills the list from the group's built menus (the texts stay the menus'); ReleasePlatformMenus
// frees what the filling allocated.
void FillPlatformMenus(int32_t group, PlatformMenuList* list);
void ReleasePlatformMenus(PlatformMenuList* list);
// Frees the node's MenuItem, unlinks the node from its parent and frees it.
void FreeMenuNode(TreeNode* node);
// Frees every descendant of folder, depth first.
void FreeMenuSubtree(TreeNode* folder);

// The frame step's popup: shows the pending request's menu, clears the request and posts the
// choice (0 for none) to the main window as KR_WM_COMMAND.
void ShowPendingPopupMenu();
// Shutdown: every group's menus.
void DestroyMenuHandles();

int CmdDefineMenuItem();
int CmdShowPopupMenu();
int CmdDeleteMenuItem();
int CmdQueryMenuItem();
// Installs the four menu command handlers (start-up).
void InstallMenuHandlers();
