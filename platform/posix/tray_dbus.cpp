// The tray icon as a StatusNotifierItem over the D-Bus session bus, with libdbus-1.
//
// Divisions: the exported state (icon, tooltip, menu), the value writers, the item's and the
// menu's method handlers (run on the dispatch thread), and connecting, changing and removing the
// icon (run on the caller's thread). The state is guarded by one mutex; the connection is
// private to this module and thread-safe (dbus_threads_init_default), so the caller's thread may
// send signals while the dispatch thread serves calls.
#include "platform/posix/tray_dbus.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_queue.h"
#include "platform/posix/text_conv.h"

namespace {

const char ITEM_PATH[] = "/StatusNotifierItem";
const char MENU_PATH[] = "/MenuBar";
const char ITEM_INTERFACE[] = "org.kde.StatusNotifierItem";
const char MENU_INTERFACE[] = "com.canonical.dbusmenu";
const char PROPERTIES_INTERFACE[] = "org.freedesktop.DBus.Properties";
const char WATCHER_NAME[] = "org.kde.StatusNotifierWatcher";
const char WATCHER_PATH[] = "/StatusNotifierWatcher";
const char INVALID_ARGS[] = "org.freedesktop.DBus.Error.InvalidArgs";
const char APP_ID[] = "krengine";
const int64_t TRAY_ICON_ID = 123;  // the icon id of KR_WM_TRAY messages
const int32_t ICON_SIDE = 16;
const int DISPATCH_WAIT_MS = 50;  // how long the dispatch thread waits for input before it
                                  // looks at the stop flag and writes queued signals again

// One entry of the exported menu. Entry 0 is the root (the tray menu itself); the items follow
// depth first in display order, and an item's dbusmenu id is its entry number (the engine's
// command ids need not be unique, separators all have one, so they cannot serve as ids).
struct MenuEntry {
    std::string label;  // UTF-8, '_' doubled (dbusmenu marks access keys with '_')
    uint32_t command = 0;
    uint8_t separator = 0, grayed = 0, checked = 0, submenu = 0;
    std::vector<int32_t> children;
    bool operator==(const MenuEntry&) const = default;
};

struct TrayRecord {
    DBusConnection* connection = nullptr;  // null while no icon is on the bus
    std::thread dispatcher;
    std::atomic<bool> stop{false};
    std::atomic<bool> lost{false};  // the bus closed the connection
    std::string service;             // the well-known name held
    int32_t instances = 0;           // icons put on the bus so far (the name's last number)

    std::mutex lock;  // guards what the dispatch thread reads below
    uint32_t window = 0;
    std::vector<uint8_t> argb;  // 16 x 16 ARGB32 in network byte order; empty: the default icon
    std::string tooltip;        // UTF-8
    std::vector<MenuEntry> menu{1};
    uint32_t revision = 1;  // the menu layout's revision
    bool chosen = false;    // an item was clicked since the host opened the menu
};
TrayRecord tray;

// ---- the exported state -----------------------------------------------------------------------

std::vector<uint8_t> ArgbOfPixels(const uint8_t* bgra) {
    std::vector<uint8_t> out;
    if (bgra == nullptr) return out;
    out.resize(ICON_SIDE * ICON_SIDE * 4);
    for (int32_t i = 0; i < ICON_SIDE * ICON_SIDE; i++) {
        const uint8_t* p = bgra + i * 4;
        uint8_t* q = out.data() + i * 4;
        q[0] = p[3];
        q[1] = p[2];
        q[2] = p[1];
        q[3] = p[0];
    }
    return out;
}

std::string MenuLabel(const char* cp932) {
    const std::string utf8 = Cp932ToUtf8(cp932);
    std::string label;
    for (char ch : utf8) {
        label += ch;
        if (ch == '_') label += '_';
    }
    return label;
}

// Appends the items of menus[index] as children of entry parent. A menu already taken into the
// tree is not taken again, so a list whose submenus loop cannot recurse without end.
void AddMenuEntries(const PlatformTrayIcon* icon, int32_t index, int32_t parent, std::vector<uint8_t>* used,
                    std::vector<MenuEntry>* out) {
    if (index < 0 || index >= icon->menu_count || (*used)[index]) return;
    (*used)[index] = 1;
    const PlatformMenu& m = icon->menus[index];
    for (int32_t i = 0; m.items != nullptr && i < m.count; i++) {
        const PlatformMenuItem& item = m.items[i];
        MenuEntry e;
        e.separator = item.text == nullptr;
        if (!e.separator) e.label = MenuLabel(item.text);
        e.command = item.id;
        e.grayed = item.grayed != 0;
        e.checked = item.checked != 0;
        const int32_t n = static_cast<int32_t>(out->size());
        out->push_back(e);
        (*out)[parent].children.push_back(n);
        if (!e.separator && item.submenu >= 0 && item.submenu < icon->menu_count && !(*used)[item.submenu]) {
            (*out)[n].submenu = 1;
            AddMenuEntries(icon, item.submenu, n, used, out);
        }
    }
}

std::vector<MenuEntry> MenuOfIcon(const PlatformTrayIcon* icon) {
    std::vector<MenuEntry> out(1);
    if (icon->menus == nullptr || icon->menu_count <= 0) return out;
    std::vector<uint8_t> used(icon->menu_count, 0);
    AddMenuEntries(icon, icon->menu_top, 0, &used, &out);
    return out;
}

// ---- value writers ----------------------------------------------------------------------------

void AppendBasicVariant(DBusMessageIter* it, int type, const void* value) {
    const char signature[2] = {static_cast<char>(type), '\0'};
    DBusMessageIter v;
    dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, signature, &v);
    dbus_message_iter_append_basic(&v, type, value);
    dbus_message_iter_close_container(it, &v);
}
void AppendStringVariant(DBusMessageIter* it, const char* text) { AppendBasicVariant(it, DBUS_TYPE_STRING, &text); }
void AppendBoolVariant(DBusMessageIter* it, bool value) {
    const dbus_bool_t b = value ? TRUE : FALSE;
    AppendBasicVariant(it, DBUS_TYPE_BOOLEAN, &b);
}

// a(iiay): the icon when there is one, else an empty list.
void AppendPixmaps(DBusMessageIter* it, const std::vector<uint8_t>& argb) {
    DBusMessageIter list, one, bytes;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "(iiay)", &list);
    if (!argb.empty()) {
        const dbus_int32_t side = ICON_SIDE;
        const uint8_t* data = argb.data();
        dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &one);
        dbus_message_iter_append_basic(&one, DBUS_TYPE_INT32, &side);
        dbus_message_iter_append_basic(&one, DBUS_TYPE_INT32, &side);
        dbus_message_iter_open_container(&one, DBUS_TYPE_ARRAY, "y", &bytes);
        dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data, static_cast<int>(argb.size()));
        dbus_message_iter_close_container(&one, &bytes);
        dbus_message_iter_close_container(&list, &one);
    }
    dbus_message_iter_close_container(it, &list);
}

const char* TitleText() { return tray.tooltip.empty() ? APP_ID : tray.tooltip.c_str(); }

const char* const ITEM_PROPERTIES[] = {"Category", "Id",      "Title",   "Status",     "WindowId",
                                       "IconName", "IconPixmap", "ToolTip", "ItemIsMenu", "Menu"};
const char* const MENU_PROPERTIES[] = {"Version", "TextDirection", "Status", "IconThemePath"};

// Appends the item property as a variant; false for a name the item does not have. The caller
// holds tray.lock.
bool AppendItemProperty(DBusMessageIter* it, const char* name) {
    DBusMessageIter v, s;
    if (std::strcmp(name, "Category") == 0) {
        AppendStringVariant(it, "ApplicationStatus");
    } else if (std::strcmp(name, "Id") == 0) {
        AppendStringVariant(it, APP_ID);
    } else if (std::strcmp(name, "Title") == 0) {
        AppendStringVariant(it, TitleText());
    } else if (std::strcmp(name, "Status") == 0) {
        AppendStringVariant(it, "Active");
    } else if (std::strcmp(name, "WindowId") == 0) {
        const dbus_int32_t none = 0;
        AppendBasicVariant(it, DBUS_TYPE_INT32, &none);
    } else if (std::strcmp(name, "IconName") == 0) {
        AppendStringVariant(it, tray.argb.empty() ? "application-x-executable" : "");
    } else if (std::strcmp(name, "IconPixmap") == 0) {
        dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "a(iiay)", &v);
        AppendPixmaps(&v, tray.argb);
        dbus_message_iter_close_container(it, &v);
    } else if (std::strcmp(name, "ToolTip") == 0) {
        const char* empty = "";
        const char* title = tray.tooltip.c_str();
        dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "(sa(iiay)ss)", &v);
        dbus_message_iter_open_container(&v, DBUS_TYPE_STRUCT, nullptr, &s);
        dbus_message_iter_append_basic(&s, DBUS_TYPE_STRING, &empty);
        AppendPixmaps(&s, {});
        dbus_message_iter_append_basic(&s, DBUS_TYPE_STRING, &title);
        dbus_message_iter_append_basic(&s, DBUS_TYPE_STRING, &empty);
        dbus_message_iter_close_container(&v, &s);
        dbus_message_iter_close_container(it, &v);
    } else if (std::strcmp(name, "ItemIsMenu") == 0) {
        AppendBoolVariant(it, false);
    } else if (std::strcmp(name, "Menu") == 0) {
        const char* path = MENU_PATH;
        AppendBasicVariant(it, DBUS_TYPE_OBJECT_PATH, &path);
    } else {
        return false;
    }
    return true;
}

bool AppendMenuObjectProperty(DBusMessageIter* it, const char* name) {
    DBusMessageIter v, list;
    if (std::strcmp(name, "Version") == 0) {
        const dbus_uint32_t version = 3;
        AppendBasicVariant(it, DBUS_TYPE_UINT32, &version);
    } else if (std::strcmp(name, "TextDirection") == 0) {
        AppendStringVariant(it, "ltr");
    } else if (std::strcmp(name, "Status") == 0) {
        AppendStringVariant(it, "normal");
    } else if (std::strcmp(name, "IconThemePath") == 0) {
        dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "as", &v);
        dbus_message_iter_open_container(&v, DBUS_TYPE_ARRAY, "s", &list);
        dbus_message_iter_close_container(&v, &list);
        dbus_message_iter_close_container(it, &v);
    } else {
        return false;
    }
    return true;
}

// The property names a dbusmenu call asks for; empty asks for all.
using NameList = std::vector<std::string>;
bool Wanted(const NameList& names, const char* name) {
    if (names.empty()) return true;
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

// Appends a menu entry's property as a variant (with a null iterator only looks); false when the
// entry does not have it.
bool AppendEntryProperty(DBusMessageIter* it, int32_t id, const char* name) {
    const MenuEntry& e = tray.menu[id];
    const bool item = id != 0;
    const char* text = nullptr;
    if (std::strcmp(name, "type") == 0 && item && e.separator) {
        text = "separator";
    } else if (std::strcmp(name, "label") == 0 && item && !e.separator) {
        text = e.label.c_str();
    } else if (std::strcmp(name, "toggle-type") == 0 && item && e.checked) {
        text = "checkmark";
    } else if (std::strcmp(name, "children-display") == 0 && (!item || e.submenu)) {
        text = "submenu";
    } else if (std::strcmp(name, "enabled") == 0 && item) {
        if (it != nullptr) AppendBoolVariant(it, !e.grayed && !e.separator);
        return true;
    } else if (std::strcmp(name, "toggle-state") == 0 && item && e.checked) {
        const dbus_int32_t on = 1;
        if (it != nullptr) AppendBasicVariant(it, DBUS_TYPE_INT32, &on);
        return true;
    } else {
        return false;
    }
    if (it != nullptr) AppendStringVariant(it, text);
    return true;
}

// a{sv} of the entry's properties among names.
void AppendEntryProperties(DBusMessageIter* it, int32_t id, const NameList& names) {
    static const char* const ALL[] = {"type", "label", "enabled", "toggle-type", "toggle-state", "children-display"};
    DBusMessageIter dict, entry;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    for (const char* name : ALL) {
        if (!Wanted(names, name) || !AppendEntryProperty(nullptr, id, name)) continue;
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name);
        AppendEntryProperty(&entry, id, name);
        dbus_message_iter_close_container(&dict, &entry);
    }
    dbus_message_iter_close_container(it, &dict);
}

// (ia{sv}av): the entry and its children down to depth levels (-1 all).
void AppendLayout(DBusMessageIter* it, int32_t id, int32_t depth, const NameList& names) {
    DBusMessageIter node, children, v;
    const dbus_int32_t number = id;
    dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &node);
    dbus_message_iter_append_basic(&node, DBUS_TYPE_INT32, &number);
    AppendEntryProperties(&node, id, names);
    dbus_message_iter_open_container(&node, DBUS_TYPE_ARRAY, "v", &children);
    if (depth != 0) {
        for (int32_t child : tray.menu[id].children) {
            dbus_message_iter_open_container(&children, DBUS_TYPE_VARIANT, "(ia{sv}av)", &v);
            AppendLayout(&v, child, depth < 0 ? -1 : depth - 1, names);
            dbus_message_iter_close_container(&children, &v);
        }
    }
    dbus_message_iter_close_container(&node, &children);
    dbus_message_iter_close_container(it, &node);
}

// ---- method handlers (dispatch thread) --------------------------------------------------------

void Send(DBusConnection* c, DBusMessage* m) {
    if (m == nullptr) return;
    dbus_connection_send(c, m, nullptr);
    dbus_message_unref(m);
}

DBusHandlerResult ReplyError(DBusConnection* c, DBusMessage* call, const char* name, const char* text) {
    if (!dbus_message_get_no_reply(call)) Send(c, dbus_message_new_error(call, name, text));
    return DBUS_HANDLER_RESULT_HANDLED;
}

DBusHandlerResult ReplyEmpty(DBusConnection* c, DBusMessage* call) {
    if (!dbus_message_get_no_reply(call)) Send(c, dbus_message_new_method_return(call));
    return DBUS_HANDLER_RESULT_HANDLED;
}

bool IsCall(DBusMessage* m, const char* interface, const char* method, const char* signature) {
    return dbus_message_is_method_call(m, interface, method) && dbus_message_has_signature(m, signature);
}

// Reads an array of strings at the iterator (property name lists).
NameList ReadNames(DBusMessageIter* it) {
    NameList names;
    DBusMessageIter a;
    dbus_message_iter_recurse(it, &a);
    while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRING) {
        const char* s = nullptr;
        dbus_message_iter_get_basic(&a, &s);
        names.emplace_back(s);
        dbus_message_iter_next(&a);
    }
    return names;
}

// Get, GetAll and Set of org.freedesktop.DBus.Properties for the object of the interface given.
DBusHandlerResult HandleProperties(DBusConnection* c, DBusMessage* m, const char* ownInterface,
                                   bool (*append)(DBusMessageIter*, const char*), const char* const* names,
                                   size_t nameCount) {
    const char* interface = nullptr;
    const char* name = nullptr;
    if (IsCall(m, PROPERTIES_INTERFACE, "Get", "ss")) {
        dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        DBusMessage* reply = dbus_message_new_method_return(m);
        if (reply == nullptr) return DBUS_HANDLER_RESULT_NEED_MEMORY;
        DBusMessageIter it;
        dbus_message_iter_init_append(reply, &it);
        bool known;
        {
            std::lock_guard<std::mutex> hold(tray.lock);
            known = std::strcmp(interface, ownInterface) == 0 && append(&it, name);
        }
        if (!known) {
            dbus_message_unref(reply);
            return ReplyError(c, m, "org.freedesktop.DBus.Error.UnknownProperty", name);
        }
        Send(c, reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (IsCall(m, PROPERTIES_INTERFACE, "GetAll", "s")) {
        dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
        if (std::strcmp(interface, ownInterface) != 0) {
            return ReplyError(c, m, "org.freedesktop.DBus.Error.UnknownInterface", interface);
        }
        DBusMessage* reply = dbus_message_new_method_return(m);
        if (reply == nullptr) return DBUS_HANDLER_RESULT_NEED_MEMORY;
        DBusMessageIter it, dict, entry;
        dbus_message_iter_init_append(reply, &it);
        dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
        {
            std::lock_guard<std::mutex> hold(tray.lock);
            for (size_t i = 0; i < nameCount; i++) {
                dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
                dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &names[i]);
                append(&entry, names[i]);
                dbus_message_iter_close_container(&dict, &entry);
            }
        }
        dbus_message_iter_close_container(&it, &dict);
        Send(c, reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (dbus_message_is_method_call(m, PROPERTIES_INTERFACE, "Set")) {
        return ReplyError(c, m, "org.freedesktop.DBus.Error.PropertyReadOnly", "read-only");
    }
    if (dbus_message_has_interface(m, PROPERTIES_INTERFACE)) return ReplyError(c, m, INVALID_ARGS, "bad call");
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void PostTray(int64_t first, int64_t second) {
    uint32_t window;
    {
        std::lock_guard<std::mutex> hold(tray.lock);
        window = tray.window;
    }
    PostEngineMessage(window, KR_WM_TRAY, TRAY_ICON_ID, first);
    if (second != 0) PostEngineMessage(window, KR_WM_TRAY, TRAY_ICON_ID, second);
}

DBusHandlerResult HandleItem(DBusConnection* c, DBusMessage* m, void*) {
    // A click brings the window forward; the secondary activation (a middle click on most hosts)
    // stands for the double click and a context-menu request for the right button: both ask
    // for the engine's tray menu.
    if (IsCall(m, ITEM_INTERFACE, "Activate", "ii")) {
        PostTray(KR_WM_LBUTTONDOWN, KR_WM_LBUTTONUP);
        return ReplyEmpty(c, m);
    }
    if (IsCall(m, ITEM_INTERFACE, "SecondaryActivate", "ii")) {
        PostTray(KR_WM_LBUTTONDBLCLK, 0);
        return ReplyEmpty(c, m);
    }
    if (IsCall(m, ITEM_INTERFACE, "ContextMenu", "ii")) {
        PostTray(KR_WM_RBUTTONDOWN, KR_WM_RBUTTONUP);
        return ReplyEmpty(c, m);
    }
    if (IsCall(m, ITEM_INTERFACE, "Scroll", "is")) return ReplyEmpty(c, m);
    if (dbus_message_has_interface(m, ITEM_INTERFACE)) return ReplyError(c, m, INVALID_ARGS, "bad call");
    return HandleProperties(c, m, ITEM_INTERFACE, AppendItemProperty, ITEM_PROPERTIES,
                            sizeof ITEM_PROPERTIES / sizeof ITEM_PROPERTIES[0]);
}

bool KnownEntry(dbus_int32_t id) { return id >= 0 && id < static_cast<dbus_int32_t>(tray.menu.size()); }

// A "clicked" event on a command item posts its command id. The menu's own "closed" event (the
// root's) without a click since its "opened" posts 0, the no-choice value of a tray menu; a
// host that reports the close before the click posts 0 and then the choice, which the scripts
// then read. Other events and items do nothing. false when the id names no entry. The caller
// holds tray.lock.
bool MenuEvent(dbus_int32_t id, const char* event) {
    if (!KnownEntry(id)) return false;
    const MenuEntry& e = tray.menu[id];
    if (id != 0 && std::strcmp(event, "clicked") == 0 && !e.separator && !e.grayed && !e.submenu) {
        PostEngineMessage(tray.window, KR_WM_COMMAND, e.command, 0);
        tray.chosen = true;
    } else if (id == 0 && std::strcmp(event, "opened") == 0) {
        tray.chosen = false;
    } else if (id == 0 && std::strcmp(event, "closed") == 0) {
        if (!tray.chosen) PostEngineMessage(tray.window, KR_WM_COMMAND, 0, 0);
        tray.chosen = false;
    }
    return true;
}

// An array of ids at the iterator.
std::vector<dbus_int32_t> ReadIds(DBusMessageIter* it) {
    std::vector<dbus_int32_t> ids;
    DBusMessageIter a;
    dbus_message_iter_recurse(it, &a);
    while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_INT32) {
        dbus_int32_t id;
        dbus_message_iter_get_basic(&a, &id);
        ids.push_back(id);
        dbus_message_iter_next(&a);
    }
    return ids;
}

void AppendIds(DBusMessageIter* it, const std::vector<dbus_int32_t>& ids) {
    DBusMessageIter a;
    const dbus_int32_t* data = ids.data();
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "i", &a);
    dbus_message_iter_append_fixed_array(&a, DBUS_TYPE_INT32, &data, static_cast<int>(ids.size()));
    dbus_message_iter_close_container(it, &a);
}

// GetLayout, GetGroupProperties and GetProperty into the reply; NOT_YET_HANDLED when the call
// names an entry or a property that does not exist.
DBusHandlerResult FillLayoutReply(DBusMessage* m, DBusMessage* reply) {
    DBusMessageIter in, out, list, one;
    dbus_message_iter_init(m, &in);
    dbus_message_iter_init_append(reply, &out);
    std::lock_guard<std::mutex> hold(tray.lock);
    if (dbus_message_has_member(m, "GetLayout")) {
        dbus_int32_t parent = 0, depth = 0;
        dbus_message_iter_get_basic(&in, &parent);
        dbus_message_iter_next(&in);
        dbus_message_iter_get_basic(&in, &depth);
        dbus_message_iter_next(&in);
        if (!KnownEntry(parent)) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        const NameList names = ReadNames(&in);
        const dbus_uint32_t revision = tray.revision;
        dbus_message_iter_append_basic(&out, DBUS_TYPE_UINT32, &revision);
        AppendLayout(&out, parent, depth < 0 ? -1 : depth, names);
    } else if (dbus_message_has_member(m, "GetGroupProperties")) {
        std::vector<dbus_int32_t> ids = ReadIds(&in);
        dbus_message_iter_next(&in);
        const NameList names = ReadNames(&in);
        if (ids.empty())  // all entries
            for (size_t i = 0; i < tray.menu.size(); i++) ids.push_back(static_cast<dbus_int32_t>(i));
        dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "(ia{sv})", &list);
        for (dbus_int32_t id : ids) {
            if (!KnownEntry(id)) continue;
            dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &one);
            dbus_message_iter_append_basic(&one, DBUS_TYPE_INT32, &id);
            AppendEntryProperties(&one, id, names);
            dbus_message_iter_close_container(&list, &one);
        }
        dbus_message_iter_close_container(&out, &list);
    } else {  // GetProperty
        dbus_int32_t id = 0;
        const char* name = nullptr;
        dbus_message_iter_get_basic(&in, &id);
        dbus_message_iter_next(&in);
        dbus_message_iter_get_basic(&in, &name);
        if (!KnownEntry(id) || !AppendEntryProperty(nullptr, id, name)) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        AppendEntryProperty(&out, id, name);
    }
    return DBUS_HANDLER_RESULT_HANDLED;
}

// Event (id, event, data, time) and EventGroup (a list of them): each event goes to MenuEvent.
// An Event for an unknown id is an error; EventGroup answers the unknown ids.
DBusHandlerResult HandleMenuEvents(DBusConnection* c, DBusMessage* m) {
    const bool group = dbus_message_has_member(m, "EventGroup");
    DBusMessageIter in, list, one;
    std::vector<dbus_int32_t> errors;
    dbus_message_iter_init(m, &in);
    if (group) dbus_message_iter_recurse(&in, &list);
    {
        std::lock_guard<std::mutex> hold(tray.lock);
        while (!group || dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT) {
            if (group) dbus_message_iter_recurse(&list, &one);
            DBusMessageIter* event = group ? &one : &in;
            dbus_int32_t id = 0;
            const char* name = nullptr;
            dbus_message_iter_get_basic(event, &id);
            dbus_message_iter_next(event);
            dbus_message_iter_get_basic(event, &name);
            if (!MenuEvent(id, name)) errors.push_back(id);
            if (!group) break;
            dbus_message_iter_next(&list);
        }
    }
    if (!group) return errors.empty() ? ReplyEmpty(c, m) : ReplyError(c, m, INVALID_ARGS, "unknown menu item");
    DBusMessage* reply = dbus_message_new_method_return(m);
    if (reply == nullptr) return DBUS_HANDLER_RESULT_NEED_MEMORY;
    DBusMessageIter out;
    dbus_message_iter_init_append(reply, &out);
    AppendIds(&out, errors);
    Send(c, reply);
    return DBUS_HANDLER_RESULT_HANDLED;
}

// AboutToShow (one id) and AboutToShowGroup (a list). The menu is exported whole and does not
// change on opening, so no entry ever needs an update; unknown ids are errors.
DBusHandlerResult HandleAboutToShow(DBusConnection* c, DBusMessage* m) {
    const bool group = dbus_message_has_member(m, "AboutToShowGroup");
    DBusMessageIter in;
    dbus_message_iter_init(m, &in);
    std::vector<dbus_int32_t> ids(1);
    if (group) {
        ids = ReadIds(&in);
    } else {
        dbus_message_iter_get_basic(&in, &ids[0]);
    }
    std::vector<dbus_int32_t> errors;
    {
        std::lock_guard<std::mutex> hold(tray.lock);
        for (dbus_int32_t id : ids)
            if (!KnownEntry(id)) errors.push_back(id);
    }
    if (!group && !errors.empty()) return ReplyError(c, m, INVALID_ARGS, "unknown menu item");
    DBusMessage* reply = dbus_message_new_method_return(m);
    if (reply == nullptr) return DBUS_HANDLER_RESULT_NEED_MEMORY;
    DBusMessageIter out;
    dbus_message_iter_init_append(reply, &out);
    if (group) {
        AppendIds(&out, {});
        AppendIds(&out, errors);
    } else {
        const dbus_bool_t update = FALSE;
        dbus_message_iter_append_basic(&out, DBUS_TYPE_BOOLEAN, &update);
    }
    Send(c, reply);
    return DBUS_HANDLER_RESULT_HANDLED;
}

DBusHandlerResult HandleMenu(DBusConnection* c, DBusMessage* m, void*) {
    if (IsCall(m, MENU_INTERFACE, "GetLayout", "iias") || IsCall(m, MENU_INTERFACE, "GetGroupProperties", "aias") ||
        IsCall(m, MENU_INTERFACE, "GetProperty", "is")) {
        DBusMessage* reply = dbus_message_new_method_return(m);
        if (reply == nullptr) return DBUS_HANDLER_RESULT_NEED_MEMORY;
        if (FillLayoutReply(m, reply) != DBUS_HANDLER_RESULT_HANDLED) {
            dbus_message_unref(reply);
            return ReplyError(c, m, INVALID_ARGS, "unknown menu item or property");
        }
        Send(c, reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (IsCall(m, MENU_INTERFACE, "Event", "isvu") || IsCall(m, MENU_INTERFACE, "EventGroup", "a(isvu)")) {
        return HandleMenuEvents(c, m);
    }
    if (IsCall(m, MENU_INTERFACE, "AboutToShow", "i") || IsCall(m, MENU_INTERFACE, "AboutToShowGroup", "ai")) {
        return HandleAboutToShow(c, m);
    }
    if (dbus_message_has_interface(m, MENU_INTERFACE)) return ReplyError(c, m, INVALID_ARGS, "bad call");
    return HandleProperties(c, m, MENU_INTERFACE, AppendMenuObjectProperty, MENU_PROPERTIES,
                            sizeof MENU_PROPERTIES / sizeof MENU_PROPERTIES[0]);
}

void DispatchLoop(DBusConnection* c) {
    while (!tray.stop.load()) {
        if (!dbus_connection_read_write_dispatch(c, DISPATCH_WAIT_MS)) {
            tray.lost = true;
            return;
        }
    }
}

// ---- connecting, changing and removing (caller's thread) --------------------------------------

// Sends the call and waits at most TRAY_CALL_TIMEOUT_MS for its answer: the reply, or null for
// an error, a time-out or no memory. Takes the call.
DBusMessage* CallWithTimeout(DBusConnection* c, DBusMessage* call) {
    if (call == nullptr) return nullptr;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(c, call, TRAY_CALL_TIMEOUT_MS, &error);
    dbus_message_unref(call);
    dbus_error_free(&error);
    return reply;
}

DBusMessage* BusCall(const char* method) {
    return dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, method);
}

// Hello (done here rather than by dbus_bus_register, which waits without a time-out) and the
// well-known name.
bool JoinBus(DBusConnection* c, const std::string& name) {
    DBusMessage* reply = CallWithTimeout(c, BusCall("Hello"));
    const char* unique = nullptr;
    bool ok = reply != nullptr &&
              dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &unique, DBUS_TYPE_INVALID) &&
              dbus_bus_set_unique_name(c, unique);
    if (reply != nullptr) dbus_message_unref(reply);
    if (!ok) return false;
    DBusMessage* call = BusCall("RequestName");
    const char* text = name.c_str();
    const dbus_uint32_t flags = DBUS_NAME_FLAG_DO_NOT_QUEUE;
    if (call != nullptr)
        dbus_message_append_args(call, DBUS_TYPE_STRING, &text, DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID);
    reply = CallWithTimeout(c, call);
    dbus_uint32_t answer = 0;
    ok = reply != nullptr && dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &answer, DBUS_TYPE_INVALID) &&
         answer == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
    if (reply != nullptr) dbus_message_unref(reply);
    return ok;
}

void Disconnect() {
    DBusConnection* c = tray.connection;
    if (c == nullptr) return;
    tray.stop = true;
    if (tray.dispatcher.joinable()) tray.dispatcher.join();
    dbus_connection_unregister_object_path(c, ITEM_PATH);
    dbus_connection_unregister_object_path(c, MENU_PATH);
    // Giving the name back with an answer awaited makes the bus drop it before this returns
    // (and writes out whatever was still queued); closing would drop it too, but later.
    if (!tray.lost) {
        DBusMessage* call = BusCall("ReleaseName");
        const char* text = tray.service.c_str();
        if (call != nullptr) dbus_message_append_args(call, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
        if (DBusMessage* reply = CallWithTimeout(c, call)) dbus_message_unref(reply);
    }
    dbus_connection_close(c);
    dbus_connection_unref(c);
    tray.connection = nullptr;
    tray.service.clear();
}

int32_t Connect() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || address[0] == '\0') return -1;
    static std::once_flag threads;
    std::call_once(threads, [] { dbus_threads_init_default(); });
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* c = dbus_connection_open_private(address, &error);
    dbus_error_free(&error);
    if (c == nullptr) return -1;
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    const std::string name =
        "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++tray.instances);
    DBusObjectPathVTable item{};
    item.message_function = HandleItem;
    DBusObjectPathVTable menu{};
    menu.message_function = HandleMenu;
    const bool ok = JoinBus(c, name) &&
                    dbus_connection_try_register_object_path(c, ITEM_PATH, &item, nullptr, nullptr) &&
                    dbus_connection_try_register_object_path(c, MENU_PATH, &menu, nullptr, nullptr);
    if (!ok) {
        dbus_connection_close(c);
        dbus_connection_unref(c);
        return -1;
    }
    tray.connection = c;
    tray.service = name;
    tray.stop = false;
    tray.lost = false;
    // The watcher usually asks for the item's properties before it answers the registration,
    // so the calls must already be served.
    tray.dispatcher = std::thread(DispatchLoop, c);
    DBusMessage* call =
        dbus_message_new_method_call(WATCHER_NAME, WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem");
    const char* text = name.c_str();
    if (call != nullptr) dbus_message_append_args(call, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    DBusMessage* reply = CallWithTimeout(c, call);
    if (reply == nullptr) {
        Disconnect();
        return -1;
    }
    dbus_message_unref(reply);
    return 0;
}

void Signal(const char* path, const char* interface, const char* name, uint32_t revision) {
    DBusMessage* m = dbus_message_new_signal(path, interface, name);
    if (m == nullptr) return;
    if (revision != 0) {
        const dbus_uint32_t r = revision;
        const dbus_int32_t parent = 0;
        dbus_message_append_args(m, DBUS_TYPE_UINT32, &r, DBUS_TYPE_INT32, &parent, DBUS_TYPE_INVALID);
    }
    Send(tray.connection, m);
}

}  // namespace

int32_t TrayDbusSetIcon(const PlatformTrayIcon* icon) {
    if (icon == nullptr) {
        Disconnect();
        return 0;
    }
    if (tray.connection != nullptr && tray.lost) Disconnect();
    std::vector<uint8_t> argb = ArgbOfPixels(icon->pixels);
    std::string tooltip = Cp932ToUtf8(icon->tooltip != nullptr ? icon->tooltip : "");
    std::vector<MenuEntry> menu = MenuOfIcon(icon);
    bool newIcon, newTooltip, newMenu;
    uint32_t revision;
    {
        std::lock_guard<std::mutex> hold(tray.lock);
        tray.window = icon->window;
        newIcon = argb != tray.argb;
        newTooltip = tooltip != tray.tooltip;
        newMenu = !(menu == tray.menu);
        tray.argb = std::move(argb);
        tray.tooltip = std::move(tooltip);
        tray.menu = std::move(menu);
        if (newMenu) tray.revision++;
        revision = tray.revision;
    }
    if (tray.connection == nullptr) return Connect();
    if (newIcon) Signal(ITEM_PATH, ITEM_INTERFACE, "NewIcon", 0);
    if (newTooltip) {
        Signal(ITEM_PATH, ITEM_INTERFACE, "NewToolTip", 0);
        Signal(ITEM_PATH, ITEM_INTERFACE, "NewTitle", 0);
    }
    if (newMenu) Signal(MENU_PATH, MENU_INTERFACE, "LayoutUpdated", revision);
    return 0;
}

void TrayDbusShutdown() { Disconnect(); }

const char* TrayDbusServiceName() { return tray.service.c_str(); }
