// The tray icon on a private session bus: a dbus-daemon started by the test, a small
// StatusNotifierWatcher written here, and a client connection that plays the tray host (reads
// the icon, the tooltip and the menu, clicks). Checks the registration, the exported values,
// the messages clicks post to the engine, the failure value without a bus or a watcher, and that
// a watcher that never answers holds the caller only for the call's time-out.
#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_queue.h"
#include "platform/posix/tray_dbus.h"

// Passed to posix_spawn so the daemon runs with the same environment as the test process.
extern char** environ;

namespace {

// A session-type bus on a unix socket under /tmp, with EXTERNAL authentication and a default
// policy that lets any connection send anywhere, eavesdrop and own any name. This lets the watcher
// and the tray claim their names without a system policy file.
const char CONFIG[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>\n"
    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";

// Returns the first executable dbus-daemon found among the PATH entries, falling back to
// "/usr/bin:/bin" when PATH is unset. The empty string means none was found, which StartBus treats
// as "not installed".
std::string FindDaemon() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The condition is <= so the last entry is still tried. For example, PATH "/a:/b" tries
    // "/a/dbus-daemon" (start 0, end 2), then "/b/dbus-daemon" (start 3, end 4), and stops at
    // start 5.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // An empty entry, as after a trailing colon, yields the path "/dbus-daemon".
        const std::string candidate = dirs.substr(start, end - start) + "/dbus-daemon";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// A private bus for the whole suite.
struct PrivateBus {
    // Set as soon as the daemon is found, even if starting it fails later. SetUp uses it together
    // with an empty address to tell "skip" apart from "fail".
    bool installed = false;  // dbus-daemon was found
    // Zero means there is no daemon to stop.
    pid_t pid = 0;
    // The first line the daemon prints. It stays empty when any start step fails.
    std::string address;
    // The config file inside the mkdtemp directory. StopBus removes the file, then the directory
    // it finds by cutting the path at the last '/'.
    std::string config;
};
// Shared by every test in the suite. It is set once in SetUpTestSuite.
PrivateBus bus;

// Any failing step returns early and leaves the address empty, so SetUp then fails instead of
// skipping.
void StartBus() {
    const std::string daemon = FindDaemon();
    if (daemon.empty()) return;
    bus.installed = true;
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array.
    char dir[] = "/tmp/kr_tray_XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    bus.config = std::string(dir) + "/bus.conf";
    FILE* f = std::fopen(bus.config.c_str(), "w");
    if (f == nullptr) return;
    std::fputs(CONFIG, f);
    std::fclose(f);
    // The read end out[0] stays with this process; the write end becomes the daemon's standard
    // output.
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // --print-address=1 writes to descriptor 1, which this maps to the pipe.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child drops the read end so that only this process holds it.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);  // its notices
    const std::string configArg = "--config-file=" + bus.config;
    // posix_spawn takes non-const char*. The strings behind these pointers outlive the call.
    char* argv[] = {const_cast<char*>(daemon.c_str()), const_cast<char*>(configArg.c_str()),
                    const_cast<char*>("--print-address=1"), const_cast<char*>("--nofork"), nullptr};
    const int spawned = posix_spawn(&bus.pid, daemon.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end closed, a daemon that exits before printing ends the
    // read below with end-of-file instead of a block.
    close(out[1]);
    // posix_spawn returns an error number rather than -1. The pid is reset so StopBus will not
    // signal an unknown process.
    if (spawned != 0) {
        bus.pid = 0;
        close(out[0]);
        return;
    }
    // Reads one byte at a time up to the newline, so only the address line is taken. The read
    // blocks until the daemon has printed it, that is, until the bus is listening.
    char ch;
    while (read(out[0], &ch, 1) == 1 && ch != '\n') bus.address += ch;
    close(out[0]);
}

// Sends SIGTERM and then waits, so the daemon is reaped before the temporary files go.
void StopBus() {
    if (bus.pid > 0) {
        kill(bus.pid, SIGTERM);
        waitpid(bus.pid, nullptr, 0);
        bus.pid = 0;
    }
    // A non-empty config path means the directory was created. rmdir only removes it once the file
    // is gone.
    if (!bus.config.empty()) {
        std::remove(bus.config.c_str());
        rmdir(bus.config.substr(0, bus.config.rfind('/')).c_str());
    }
}

// Opens a private connection, so each caller owns it and must Close it, and registers it with the
// bus to get a unique name. It returns null on any failure. Exit-on-disconnect is turned off so
// that a stopped bus or a closed watcher never ends the test process.
DBusConnection* Open() {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* c = dbus_connection_open_private(bus.address.c_str(), &error);
    if (c != nullptr && !dbus_bus_register(c, &error)) {
        dbus_connection_close(c);
        dbus_connection_unref(c);
        c = nullptr;
    }
    dbus_error_free(&error);
    if (c != nullptr) dbus_connection_set_exit_on_disconnect(c, FALSE);
    return c;
}

// A private connection must be closed before its last reference is dropped.
void Close(DBusConnection* c) {
    dbus_connection_close(c);
    dbus_connection_unref(c);
}

// The watcher: owns org.kde.StatusNotifierWatcher and records each registered service. With
// answer false it never answers a registration.
struct TestWatcher {
    // Owned by the watcher; it is opened in Start and closed in Stop.
    DBusConnection* connection = nullptr;
    std::thread thread;
    // Read by the dispatch thread on each loop turn.
    std::atomic<bool> stop{false};
    // Set before the dispatch thread starts, and only read by it after that.
    bool answer = true;
    // Guards registered, which the dispatch thread writes and the test thread reads.
    std::mutex lock;
    std::vector<std::string> registered;

    // Runs on the dispatch thread for messages on /StatusNotifierWatcher. The service is recorded
    // before the answer is decided, so a silent watcher still counts the attempt.
    static DBusHandlerResult Handle(DBusConnection* c, DBusMessage* m, void* data) {
        TestWatcher* w = static_cast<TestWatcher*>(data);
        const char* service = nullptr;
        if (!dbus_message_is_method_call(m, "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem") ||
            !dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &service, DBUS_TYPE_INVALID)) {
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        }
        {
            std::lock_guard<std::mutex> hold(w->lock);
            w->registered.emplace_back(service);
        }
        // Without a reply the caller waits out its own call time-out; the no-answer test relies on
        // this.
        if (w->answer) {
            DBusMessage* reply = dbus_message_new_method_return(m);
            dbus_connection_send(c, reply, nullptr);
            dbus_message_unref(reply);
        }
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    bool Start(bool answers) {
        answer = answers;
        connection = Open();
        if (connection == nullptr) return false;
        // DO_NOT_QUEUE makes the request fail at once if the name is already owned, rather than
        // wait in line.
        if (dbus_bus_request_name(connection, "org.kde.StatusNotifierWatcher", DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            return false;
        }
        // Zero-initialised, with only the message handler set. The user data is this object, which
        // must therefore outlive the registration.
        DBusObjectPathVTable table{};
        table.message_function = Handle;
        dbus_connection_register_object_path(connection, "/StatusNotifierWatcher", &table, this);
        // The 20 ms poll lets the thread see stop within about that long. The loop also ends when
        // the connection drops.
        thread = std::thread([this] {
            while (!stop && dbus_connection_read_write_dispatch(connection, 20)) {
            }
        });
        return true;
    }
    // Leaves the bus (as a watcher that crashes).
    void Stop() {
        // Joining before Close ensures the thread no longer touches the connection when it is
        // closed. The bus then drops the watcher's name, as it would for a crashed watcher.
        if (connection == nullptr) return;
        stop = true;
        thread.join();
        Close(connection);
        connection = nullptr;
    }
    // Returns a copy taken under the lock, so the caller never shares the vector with the dispatch
    // thread.
    std::vector<std::string> Registered() {
        std::lock_guard<std::mutex> hold(lock);
        return registered;
    }
    // Each test's watcher leaves the bus at the end of its scope, which frees the name for the
    // next test.
    ~TestWatcher() { Stop(); }
};

// ---- reading answers as the tray host does ---------------------------------------------------

std::string Signature(DBusMessageIter* it) {
    // The library allocates the signature string; it is copied and then freed, and null becomes
    // "".
    char* signature = dbus_message_iter_get_signature(it);
    const std::string text = signature != nullptr ? signature : "";
    dbus_free(signature);
    return text;
}

// A menu event's arguments: id, the event ("clicked" unless given), a data variant and a time.
void AppendClick(DBusMessageIter* it, dbus_int32_t id, const char* clicked = "clicked") {
    // The arguments follow the (isvu) order of a menu event: the id, the event name, a variant
    // holding an empty string, and a time of 0.
    const char* empty = "";
    const dbus_uint32_t time = 0;
    DBusMessageIter data;
    dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &id);
    dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &clicked);
    dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "s", &data);
    dbus_message_iter_append_basic(&data, DBUS_TYPE_STRING, &empty);
    dbus_message_iter_close_container(it, &data);
    dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &time);
}

// A dbusmenu layout node with its properties written as text.
struct LayoutNode {
    // Stays -1 when the layout could not be read, which makes the id assertions fail.
    int32_t id = -1;
    // Each property value as BasicText renders it, for example toggle-state int32 1 as "1".
    std::map<std::string, std::string> props;
    std::vector<LayoutNode> children;
};

// Unwraps variants recursively and renders basic values as text: booleans as "true" or "false",
// integers in decimal, strings and object paths as they are. Any other type becomes "?", so a
// wrong type shows up in a failed comparison instead of a crash.
std::string BasicText(DBusMessageIter* it) {
    DBusMessageIter inner;
    switch (dbus_message_iter_get_arg_type(it)) {
    case DBUS_TYPE_VARIANT:
        dbus_message_iter_recurse(it, &inner);
        return BasicText(&inner);
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH: {
        const char* s = nullptr;
        dbus_message_iter_get_basic(it, &s);
        return s;
    }
    case DBUS_TYPE_BOOLEAN: {
        dbus_bool_t b = FALSE;
        dbus_message_iter_get_basic(it, &b);
        return b ? "true" : "false";
    }
    case DBUS_TYPE_INT32: {
        dbus_int32_t i = 0;
        dbus_message_iter_get_basic(it, &i);
        return std::to_string(i);
    }
    case DBUS_TYPE_UINT32: {
        dbus_uint32_t u = 0;
        dbus_message_iter_get_basic(it, &u);
        return std::to_string(u);
    }
    default: return "?";
    }
}

// (ia{sv}av) at the iterator.
LayoutNode ReadLayout(DBusMessageIter* it) {
    // Reads the id, then the a{sv} properties, then the av children, each of which wraps the same
    // struct and is read recursively. The field types inside the struct are not checked.
    LayoutNode node;
    DBusMessageIter s, dict, entry, children, v;
    dbus_message_iter_recurse(it, &s);
    dbus_message_iter_get_basic(&s, &node.id);
    dbus_message_iter_next(&s);
    dbus_message_iter_recurse(&s, &dict);
    // The loop ends at the array's end, where the type is DBUS_TYPE_INVALID.
    while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
        dbus_message_iter_recurse(&dict, &entry);
        // Each dict entry holds the key first and the variant value second.
        const std::string key = BasicText(&entry);
        dbus_message_iter_next(&entry);
        node.props[key] = BasicText(&entry);
        dbus_message_iter_next(&dict);
    }
    dbus_message_iter_next(&s);
    dbus_message_iter_recurse(&s, &children);
    while (dbus_message_iter_get_arg_type(&children) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&children, &v);
        node.children.push_back(ReadLayout(&v));
        dbus_message_iter_next(&children);
    }
    return node;
}

// The fixture gives each test a fresh client connection and a cleared engine queue on the suite's
// shared private bus.
class TrayDbus : public ::testing::Test {
protected:
    // Thread support must be enabled before any connection exists, because the watcher thread and
    // the test thread use libdbus at the same time.
    static void SetUpTestSuite() {
        dbus_threads_init_default();
        StartBus();
    }
    static void TearDownTestSuite() { StopBus(); }

    // Skips when no daemon is installed, but fails when one was found yet printed no address. The
    // session-bus variable is pointed at the private bus, which is how the tray finds it; the
    // no-bus test changes it and the next SetUp sets it back.
    void SetUp() override {
        if (!bus.installed) GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
        // Each test then counts only the messages it causes itself.
        ClearEngineMessages();
        client = Open();
        ASSERT_NE(client, nullptr);
    }
    void TearDown() override {
        // The tray is shut down before the client closes. Leftover messages are cleared so they
        // cannot reach the next test.
        TrayDbusShutdown();
        if (client != nullptr) Close(client);
        ClearEngineMessages();
    }

    // A call from the tray host; the reply or null for an error.
    DBusMessage* Call(const char* path, const char* interface, const char* method, int first = DBUS_TYPE_INVALID, ...) {
        DBusMessage* m = dbus_message_new_method_call(TrayDbusServiceName(), path, interface, method);
        va_list args;
        va_start(args, first);
        dbus_message_append_args_valist(m, first, args);
        va_end(args);
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(client, m, 2000, &error);
        dbus_error_free(&error);
        dbus_message_unref(m);
        return reply;
    }
    // Properties.Get on the item interface; the reply holds a single variant.
    DBusMessage* Property(const char* name) {
        const char* interface = "org.kde.StatusNotifierItem";
        return Call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get", DBUS_TYPE_STRING, &interface,
                    DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    }
    // Asks for the whole tree from id 0, with depth -1 and an empty list of property names. The
    // leading revision is skipped. On an error it returns a node with id -1 and no children.
    LayoutNode Layout() {
        const dbus_int32_t root = 0, all = -1;
        const char** none = nullptr;
        DBusMessage* reply = Call("/MenuBar", "com.canonical.dbusmenu", "GetLayout", DBUS_TYPE_INT32, &root,
                                  DBUS_TYPE_INT32, &all, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &none, 0,
                                  DBUS_TYPE_INVALID);
        LayoutNode node;
        if (reply == nullptr) return node;
        DBusMessageIter it;
        dbus_message_iter_init(reply, &it);
        dbus_message_iter_next(&it);  // the revision
        node = ReadLayout(&it);
        dbus_message_unref(reply);
        return node;
    }
    // Asks the bus daemon directly; an error counts as "not owned".
    bool HasOwner(const std::string& name) {
        DBusError error;
        dbus_error_init(&error);
        const bool owned = dbus_bus_name_has_owner(client, name.c_str(), &error);
        dbus_error_free(&error);
        return owned;
    }
    // Waits up to two seconds for a signal of the tray's; true when it came.
    bool AwaitSignal(const char* interface, const char* name) {
        // Pumps the client for at most 50 ms per turn for two seconds in all. Every popped message
        // that is not the named signal is discarded. Signals only arrive after the match rule in
        // the first test has been added.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
            dbus_connection_read_write(client, 50);
            while (DBusMessage* m = dbus_connection_pop_message(client)) {
                const bool found = dbus_message_is_signal(m, interface, name);
                dbus_message_unref(m);
                if (found) return true;
            }
        }
        return false;
    }
    // Collects engine messages in the order they were posted until PeekEngineMessage reports none.
    // The later "Messages().empty()" checks rely on each call consuming what it returns.
    std::vector<EngineMessage> Messages() {
        std::vector<EngineMessage> out;
        EngineMessage m;
        while (PeekEngineMessage(&m, 1)) out.push_back(m);
        return out;
    }

    // Plays the tray host. It is opened in SetUp and closed in TearDown.
    DBusConnection* client = nullptr;
};

// The tray menu as the host gives it: a top menu with "MENUSET" whose submenu holds Open, a
// separator, a grayed Save and a submenu More with a checked item.
struct SampleMenu {
    // The second fields of Open (5) and Quit_now (9) are the command ids the clicks must post. The
    // last field of MENUSET (1) and More (2) is the index in menus of the submenu each one opens.
    PlatformMenuItem top[1] = {{"MENUSET", 1, 0, 0, 1}};
    PlatformMenuItem set[4] = {
        {"Open", 5, 0, 0, -1}, {nullptr, 0, 1, 0, -1}, {"Save", 6, 1, 0, -1}, {"More", 7, 0, 0, 2}};
    PlatformMenuItem more[1] = {{"Quit_now", 9, 0, 1, -1}};
    // Each menu pairs its item array with the item count.
    PlatformMenu menus[3] = {{top, 1}, {set, 4}, {more, 1}};
};

TEST_F(TrayDbus, IconTooltipMenuAndClicksReachTheEngine) {
    TestWatcher watcher;
    // The watcher must already own its name when TrayDbusSetIcon runs, because the registration
    // happens inside that call.
    ASSERT_TRUE(watcher.Start(true));
    // 16 x 16 pixels in B, G, R, A order, with blue rising and alpha falling, so every pixel
    // differs and a misplaced one shows.
    uint8_t pixels[16 * 16 * 4];
    for (int i = 0; i < 256; i++) {
        pixels[i * 4 + 0] = static_cast<uint8_t>(i);  // B
        pixels[i * 4 + 1] = 0x40;                     // G
        pixels[i * 4 + 2] = 0x80;                     // R
        pixels[i * 4 + 3] = static_cast<uint8_t>(255 - i);
    }
    SampleMenu menu;
    const char tooltip[] = "\x83\x51\x81\x5B\x83\x80";  // ゲーム in CP932
    // The third field, 7, comes back as the window of every posted message. The last field, 1, is
    // the menu index that is later changed to 2.
    PlatformTrayIcon icon{pixels, tooltip, 7, menu.menus, 3, 1};
    ASSERT_EQ(TrayDbusSetIcon(&icon), 0);
    const std::string service = TrayDbusServiceName();
    // rfind(prefix, 0) == 0 is a starts-with check: the name must begin with the item prefix, this
    // process id and a "-".
    EXPECT_EQ(service.rfind("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-", 0), 0u) << service;
    // Exactly one registration, carrying exactly this name.
    EXPECT_EQ(watcher.Registered(), std::vector<std::string>{service});

    // The icon: one 16 x 16 picture, ARGB in network byte order.
    DBusMessage* reply = Property("IconPixmap");
    // From the reply's variant, into the array, then into its first (iiay) struct.
    ASSERT_NE(reply, nullptr);
    DBusMessageIter it, v, list, one, bytes;
    dbus_message_iter_init(reply, &it);
    dbus_message_iter_recurse(&it, &v);
    EXPECT_EQ(Signature(&v), "a(iiay)");
    dbus_message_iter_recurse(&v, &list);
    dbus_message_iter_recurse(&list, &one);
    dbus_int32_t width = 0, height = 0;
    dbus_message_iter_get_basic(&one, &width);
    dbus_message_iter_next(&one);
    dbus_message_iter_get_basic(&one, &height);
    dbus_message_iter_next(&one);
    dbus_message_iter_recurse(&one, &bytes);
    const uint8_t* data = nullptr;
    int count = 0;
    // The pointer points into the reply and is valid only until the unref below.
    dbus_message_iter_get_fixed_array(&bytes, &data, &count);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
    // 16 * 16 pixels at 4 bytes each.
    ASSERT_EQ(count, 1024);
    for (int i = 0; i < 256; i++) {
        // Each pixel's bytes come back reversed, as A, R, G, B. For example, pixel 3 goes in as
        // {3, 0x40, 0x80, 252} and must come out as {252, 0x80, 0x40, 3}.
        const uint8_t argb[4] = {static_cast<uint8_t>(255 - i), 0x80, 0x40, static_cast<uint8_t>(i)};
        ASSERT_EQ(std::memcmp(data + i * 4, argb, 4), 0) << "pixel " << i;
    }
    dbus_message_iter_next(&list);
    // After one step the array is exhausted, so it held exactly one picture.
    EXPECT_EQ(dbus_message_iter_get_arg_type(&list), DBUS_TYPE_INVALID);  // one picture only
    dbus_message_unref(reply);

    // The tooltip's title, in UTF-8; the menu's object path.
    reply = Property("ToolTip");
    ASSERT_NE(reply, nullptr);
    // The two steps skip the leading string and the pixmap array to reach the title.
    DBusMessageIter s;
    dbus_message_iter_init(reply, &it);
    dbus_message_iter_recurse(&it, &v);
    EXPECT_EQ(Signature(&v), "(sa(iiay)ss)");
    dbus_message_iter_recurse(&v, &s);
    dbus_message_iter_next(&s);
    dbus_message_iter_next(&s);
    EXPECT_EQ(BasicText(&s), "ゲーム");
    dbus_message_unref(reply);
    reply = Property("Menu");
    ASSERT_NE(reply, nullptr);
    dbus_message_iter_init(reply, &it);
    // The variant holds an object path, which BasicText unwraps and renders.
    EXPECT_EQ(BasicText(&it), "/MenuBar");
    dbus_message_unref(reply);

    // The menu: the "MENUSET" submenu's items, a separator, a grayed item, a submenu with a
    // checked item.
    const LayoutNode root = Layout();
    // Item 0 stands for the top item's submenu. Its children are that submenu's items, not MENUSET
    // itself.
    ASSERT_EQ(root.id, 0);
    ASSERT_EQ(root.children.size(), 4u);
    EXPECT_EQ(root.children[0].props.at("label"), "Open");
    EXPECT_EQ(root.children[0].props.at("enabled"), "true");
    EXPECT_EQ(root.children[1].props.at("type"), "separator");
    EXPECT_EQ(root.children[1].props.count("label"), 0u);
    EXPECT_EQ(root.children[2].props.at("label"), "Save");
    EXPECT_EQ(root.children[2].props.at("enabled"), "false");
    EXPECT_EQ(root.children[3].props.at("children-display"), "submenu");
    ASSERT_EQ(root.children[3].children.size(), 1u);
    const LayoutNode& quit = root.children[3].children[0];
    // The single underscore in the item's text comes back doubled.
    EXPECT_EQ(quit.props.at("label"), "Quit__now");
    EXPECT_EQ(quit.props.at("toggle-type"), "checkmark");
    EXPECT_EQ(quit.props.at("toggle-state"), "1");

    // Clicks: Open posts its command id, the grayed Save nothing; then the icon's own calls.
    for (const LayoutNode* item : {&root.children[0], &root.children[2], &quit}) {
        DBusMessage* m = dbus_message_new_method_call(service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event");
        DBusMessageIter a;
        dbus_message_iter_init_append(m, &a);
        AppendClick(&a, item->id);
        DBusMessage* r = dbus_connection_send_with_reply_and_block(client, m, 2000, nullptr);
        dbus_message_unref(m);
        ASSERT_NE(r, nullptr);
        dbus_message_unref(r);
    }
    // The click position is sent, but the expected messages carry fixed values rather than these
    // coordinates.
    const dbus_int32_t x = 10, y = 20;
    // As the expected list shows, Activate gives a left down and up, ContextMenu a right down and
    // up, and SecondaryActivate a left double-click.
    for (const char* method : {"Activate", "ContextMenu", "SecondaryActivate"}) {
        reply = Call("/StatusNotifierItem", "org.kde.StatusNotifierItem", method, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32,
                     &y, DBUS_TYPE_INVALID);
        ASSERT_NE(reply, nullptr) << method;
        dbus_message_unref(reply);
    }
    struct Expected {
        uint32_t kind;
        int64_t a, b;
    };
    // The menu commands come first, then the icon messages in call order, because every call waits
    // for its reply.
    const Expected expected[] = {
        {KR_WM_COMMAND, 5, 0},
        {KR_WM_COMMAND, 9, 0},
        {KR_WM_TRAY, 123, KR_WM_LBUTTONDOWN},
        {KR_WM_TRAY, 123, KR_WM_LBUTTONUP},
        {KR_WM_TRAY, 123, KR_WM_RBUTTONDOWN},
        {KR_WM_TRAY, 123, KR_WM_RBUTTONUP},
        {KR_WM_TRAY, 123, KR_WM_LBUTTONDBLCLK},
    };
    const std::vector<EngineMessage> got = Messages();
    // The count must be exact, so any extra posted message fails here.
    ASSERT_EQ(got.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].window, 7u) << "message " << i;
        EXPECT_EQ(got[i].kind, expected[i].kind) << "message " << i;
        EXPECT_EQ(got[i].a, expected[i].a) << "message " << i;
        EXPECT_EQ(got[i].b, expected[i].b) << "message " << i;
    }

    // Garbage is answered with errors and changes nothing: wrong arguments, an unknown item.
    const char* text = "x";
    // A string where two int32 values belong gets an error reply, which Call turns into null.
    EXPECT_EQ(Call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", DBUS_TYPE_STRING, &text,
                   DBUS_TYPE_INVALID),
              nullptr);
    const dbus_int32_t unknown = 999, all = -1;
    const char** none = nullptr;
    // A layout request for an id the menu does not have is also an error.
    EXPECT_EQ(Call("/MenuBar", "com.canonical.dbusmenu", "GetLayout", DBUS_TYPE_INT32, &unknown, DBUS_TYPE_INT32, &all,
                   DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &none, 0, DBUS_TYPE_INVALID),
              nullptr);
    // Neither bad call posted anything.
    EXPECT_TRUE(Messages().empty());
    // The group calls: the known click is made, the unknown id comes back as an error.
    DBusMessage* m = dbus_message_new_method_call(service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "EventGroup");
    DBusMessageIter a, events;
    dbus_message_iter_init_append(m, &a);
    dbus_message_iter_open_container(&a, DBUS_TYPE_ARRAY, "(isvu)", &events);
    for (dbus_int32_t id : {root.children[0].id, unknown}) {
        DBusMessageIter event;
        // A struct container is opened with a null signature.
        dbus_message_iter_open_container(&events, DBUS_TYPE_STRUCT, nullptr, &event);
        AppendClick(&event, id);
        dbus_message_iter_close_container(&events, &event);
    }
    dbus_message_iter_close_container(&a, &events);
    reply = dbus_connection_send_with_reply_and_block(client, m, 2000, nullptr);
    dbus_message_unref(m);
    ASSERT_NE(reply, nullptr);
    dbus_int32_t* errors = nullptr;
    int errorCount = 0;
    // The array points into the reply, so it is read before the unref.
    ASSERT_TRUE(dbus_message_get_args(reply, nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_INT32, &errors, &errorCount,
                                      DBUS_TYPE_INVALID));
    ASSERT_EQ(errorCount, 1);
    EXPECT_EQ(errors[0], unknown);
    dbus_message_unref(reply);
    const std::vector<EngineMessage> groupClick = Messages();
    ASSERT_EQ(groupClick.size(), 1u);
    EXPECT_EQ(groupClick[0].a, 5);

    // Changes are signalled: a new tooltip, a new menu.
    dbus_bus_add_match(client, ("type='signal',sender='" + service + "'").c_str(), nullptr);
    icon.tooltip = "Game";
    ASSERT_EQ(TrayDbusSetIcon(&icon), 0);
    EXPECT_TRUE(AwaitSignal("org.kde.StatusNotifierItem", "NewToolTip"));
    // Index 2 is the More submenu, so the new root holds only Quit_now.
    icon.menu_top = 2;
    ASSERT_EQ(TrayDbusSetIcon(&icon), 0);
    EXPECT_TRUE(AwaitSignal("com.canonical.dbusmenu", "LayoutUpdated"));
    const LayoutNode changed = Layout();
    ASSERT_EQ(changed.children.size(), 1u);
    EXPECT_EQ(changed.children[0].props.at("label"), "Quit__now");

    // Removal gives the name back.
    ASSERT_EQ(TrayDbusSetIcon(nullptr), 0);
    // After removal the bus shows no owner for the name, and the tray reports an empty name.
    EXPECT_FALSE(HasOwner(service));
    EXPECT_STREQ(TrayDbusServiceName(), "");
}

// The host draws the menu: a close without a choice reaches the scripts as 0, a choice alone as
// its id, whichever order the host reports the click and the close in; a submenu closing is not
// the menu closing.
TEST_F(TrayDbus, MenuClosedWithoutAChoicePostsZero) {
    // The rows run in order on the same shown menu, and a row can depend on what the one before
    // left behind.
    TestWatcher watcher;
    ASSERT_TRUE(watcher.Start(true));
    SampleMenu menu;
    PlatformTrayIcon icon{nullptr, "Game", 7, menu.menus, 3, 1};
    ASSERT_EQ(TrayDbusSetIcon(&icon), 0);
    const LayoutNode root = Layout();
    ASSERT_EQ(root.children.size(), 4u);
    // The ids are read from the layout rather than assumed, because the tray assigns them.
    const int32_t open = root.children[0].id, more = root.children[3].id;
    struct Event {
        int32_t id;
        const char* name;
    };
    struct Row {
        const char* what;
        std::vector<Event> events;
        std::vector<int64_t> commands;
    };
    // Row by row: closing item 0 without a choice posts 0; a click before the close posts only 5;
    // a click after the close posts 0 and then 5; a submenu closing posts nothing more than the
    // final 0. The last row follows a row that ended with a late click, and checks that this click
    // does not cancel the next 0.
    const std::vector<Row> rows = {
        {"closed without a choice", {{0, "opened"}, {0, "closed"}}, {0}},
        {"a choice, then the close", {{0, "opened"}, {open, "clicked"}, {0, "closed"}}, {5}},
        {"the close, then the choice", {{0, "opened"}, {0, "closed"}, {open, "clicked"}}, {0, 5}},
        {"a submenu opened and closed", {{0, "opened"}, {more, "opened"}, {more, "closed"}, {0, "closed"}}, {0}},
        {"a choice from an earlier opening does not count", {{0, "opened"}, {0, "closed"}}, {0}},
    };
    for (const Row& row : rows) {
        // Labels any failure with the row's description.
        SCOPED_TRACE(row.what);
        for (const Event& e : row.events) {
            DBusMessage* m = dbus_message_new_method_call(TrayDbusServiceName(), "/MenuBar", "com.canonical.dbusmenu",
                                                          "Event");
            DBusMessageIter a;
            dbus_message_iter_init_append(m, &a);
            AppendClick(&a, e.id, e.name);
            // Waiting for each reply keeps the tray's view of the events in row order.
            DBusMessage* r = dbus_connection_send_with_reply_and_block(client, m, 2000, nullptr);
            dbus_message_unref(m);
            ASSERT_NE(r, nullptr);
            dbus_message_unref(r);
        }
        std::vector<int64_t> commands;
        // Drains the queue after every row, so the commands of different rows never mix.
        for (const EngineMessage& m : Messages()) {
            EXPECT_EQ(m.kind, uint32_t{KR_WM_COMMAND});
            EXPECT_EQ(m.window, 7u);
            commands.push_back(m.a);
        }
        EXPECT_EQ(commands, row.commands);
    }
}

// No watcher is started here. Three setups are tried: no address, an address to a socket that does
// not exist, and the real bus with nobody owning the watcher name.
TEST_F(TrayDbus, NoBusOrNoWatcherIsTheFailureValue) {
    // No pixels, window 1, no menus, and top index -1.
    const PlatformTrayIcon icon{nullptr, "Game", 1, nullptr, 0, -1};
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(TrayDbusSetIcon(&icon), -1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kr_tray_bus", 1);
    EXPECT_EQ(TrayDbusSetIcon(&icon), -1);
    // A bus without a watcher: nothing is left on it.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
    // After the failed registration the tray holds no name and reports an empty one.
    EXPECT_EQ(TrayDbusSetIcon(&icon), -1);
    EXPECT_STREQ(TrayDbusServiceName(), "");
    DBusMessage* m = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ListNames");
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(client, m, 2000, nullptr);
    dbus_message_unref(m);
    ASSERT_NE(reply, nullptr);
    char** names = nullptr;
    int count = 0;
    ASSERT_TRUE(
        dbus_message_get_args(reply, nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &names, &count, DBUS_TYPE_INVALID));
    // Compares the first 26 characters, the exact length of the item prefix, so no item name of
    // any suffix is left on the bus.
    for (int i = 0; i < count; i++) EXPECT_NE(std::strncmp(names[i], "org.kde.StatusNotifierItem", 26), 0) << names[i];
    // The string array from get_args is a copy and is freed here.
    dbus_free_string_array(names);
    dbus_message_unref(reply);
}

TEST_F(TrayDbus, AWatcherThatNeverAnswersOrLeavesDoesNotBlock) {
    TestWatcher silent;
    // This watcher records each registration but never replies.
    ASSERT_TRUE(silent.Start(false));
    const PlatformTrayIcon icon{nullptr, "Game", 1, nullptr, 0, -1};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TrayDbusSetIcon(&icon), -1);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The bound is five call time-outs, to leave room for slow machines while still catching a
    // hang.
    EXPECT_LT(waited.count(), 5 * TRAY_CALL_TIMEOUT_MS);  // the call's time-out, not a hang
    // The call did reach the watcher once before timing out.
    EXPECT_EQ(silent.Registered().size(), 1u);
    // Frees the watcher name so the next watcher can claim it on the same bus.
    silent.Stop();

    // A watcher that goes away while the icon is shown: changes and removal still return.
    TestWatcher leaving;
    // This one answers, so the icon is shown before the watcher goes away.
    ASSERT_TRUE(leaving.Start(true));
    ASSERT_EQ(TrayDbusSetIcon(&icon), 0);
    leaving.Stop();
    const PlatformTrayIcon changed{nullptr, "Other", 1, nullptr, 0, -1};
    // Both the change and the removal must still return 0 after the watcher has left.
    EXPECT_EQ(TrayDbusSetIcon(&changed), 0);
    EXPECT_EQ(TrayDbusSetIcon(nullptr), 0);
}

}  // namespace
