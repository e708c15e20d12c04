// The write fence under hostile paths: absolute paths, "..", links planted in the game and save
// folders, the folders themselves, overlong names and two-byte characters whose second byte is
// "\" or "/". Every write-side file service is run on every path, with openat2 and with the
// part-by-part walk; nothing outside the two folders may change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/engine_paths.h"
#include "platform/posix/file_syscalls.h"
#include "platform/posix/files.h"
#include "platform/posix/paths.h"
#include "platform/posix/write_fence.h"
#include "tests/support/pack_writer.h"

namespace {

namespace fs = std::filesystem;

// The file a makeTemp hook puts in place of the temporary file's name, as a link.
std::string SwapTarget;

int MakeTempThenSwap(char* pattern) {
    int fd = DefaultFileSyscalls.makeTemp(pattern);
    if (fd >= 0 && (unlink(pattern) != 0 || symlink(SwapTarget.c_str(), pattern) != 0)) ADD_FAILURE() << "no swap";
    return fd;
}

// Every entry below root except the two fenced folders: path -> file text, "<dir>" or the
// link target.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        if (rel == "game" || rel == "save") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink()) {
            out[rel] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            out[rel] = "<dir>";
        } else {
            std::ifstream f(it->path());
            out[rel] = std::string(std::istreambuf_iterator<char>(f), {});
        }
    }
    return out;
}

class WriteFenceTest : public ::testing::Test {
protected:
    std::string root, game, save, outside;

    void SetUp() override {
        root = MakeScratchFolder();
        game = root + "/game";
        save = root + "/save";
        outside = root + "/outside";
        for (const std::string& f : {game, save, outside, outside + "/sub"}) fs::create_directory(f);
        Put(outside + "/keep.sd", "outside");
        Put(outside + "/sub/keep.sd", "outside");
        Put(game + "/data.sd", "game");
        fs::create_directory_symlink(outside, game + "/linkdir");
        fs::create_directory_symlink("../outside", save + "/up");
        fs::create_symlink(outside + "/keep.sd", game + "/linkfile.sd");
        fs::create_symlink(outside + "/keep.sd", game + "/linkcopy.sd");
        snprintf(GameFolderNative, sizeof GameFolderNative, "%s/", game.c_str());
        SetSaveFolderForWrites(save.c_str());
    }
    void TearDown() override {
        SetFenceWalkOnly(0);
        SetSaveFolderForWrites(nullptr);
        GameFolderNative[0] = '\0';
        RemoveFolderTree(root);
    }
    void RunHostilePaths();
    static void Put(const std::string& path, const std::string& text) {
        std::ofstream(path) << text;
    }
};

// Run with the save folder beside the game folder, and with the default save folder "save"
// inside the game folder, planted there as a link to a folder outside (as an unpacked archive
// can carry it).
TEST_F(WriteFenceTest, HostilePathsChangeNothingOutsideTheTwoFolders) {
    for (const char* saveFolder : {"", "save\\"}) {
        SetSaveFolderForWrites(saveFolder[0] ? saveFolder : save.c_str());
        SCOPED_TRACE(saveFolder[0] ? "save folder inside the game folder" : "save folder beside");
        RunHostilePaths();
    }
}

void WriteFenceTest::RunHostilePaths() {
    const std::string saveEngine = save;  // an absolute engine path
    const std::string longName(300, 'a');
    const std::vector<std::string> paths = {
        "/tmp/kr-fence-escape.sd",
        outside + "/keep.sd",
        outside + "/new.sd",
        "..\\outside\\keep.sd",
        "..\\outside\\new.sd",
        "sub\\..\\..\\outside\\new.sd",
        "linkdir\\keep.sd",
        "linkdir\\new.sd",
        "linkdir\\sub\\keep.sd",
        "linkdir\\deeper\\new.sd",
        "linkdir",
        "linkdir\\sub",
        saveEngine + "\\up\\keep.sd",
        saveEngine + "\\up\\new\\x.sd",
        saveEngine + "\\up",
        "",
        ".",
        "sub\\..",
        saveEngine,
        saveEngine + "\\.",
        "C:\\outside\\new.sd",
        longName + ".sd",
        "deep\\" + longName + "\\x.sd",
        "\x95\\..\\..\\outside\\new.sd",   // a two-byte character ending in "\"
        "\x95\\\\..\\..\\outside\\new.sd",
        "\x81/..\\..\\outside\\new.sd",     // a lead byte followed by "/"
        "\x81/..",
        "linkfile.sd",
        "linkcopy.sd",
        "save\\keep.sd",
        "save\\new.sd",
        "save\\sub\\keep.sd",
        "save\\deeper\\new.sd",
        "save\\sub",
        "save",
        "save\\",
        game + "/save/new.sd",
        game + "/save/sub",
    };
    // Every write-side service, each checked on its own: a write that escapes and a deletion
    // that follows it would otherwise leave no trace.
    using Call = void (*)(const std::string& path);
    static const struct {
        const char* name;
        Call call;
    } calls[] = {
        {"write", [](const std::string& p) { WriteWholeFile(p.c_str(), "escaped", 7); }},
        {"create folder", [](const std::string& p) { CreateDirectoryPath(p.c_str()); }},
        {"create folder below", [](const std::string& p) { CreateDirectoryPath((p + "\\made").c_str()); }},
        {"probe", [](const std::string& p) { ProbeCreateFile(p.c_str()); }},
        {"copy", [](const std::string& p) { CopyFileReplacing("data.sd", p.c_str()); }},
        {"delete", [](const std::string& p) { DeleteFile(p.c_str()); }},
        {"remove folder", [](const std::string& p) { RemoveFolder(p.c_str()); }},
    };
    const auto before = Snapshot(root);
    for (int walk = 0; walk < 2; walk++) {
        SetFenceWalkOnly(walk);
        for (const std::string& p : paths) {
            for (const auto& c : calls) {
                // The planted "save" link stands before every call (a call may replace it).
                fs::remove_all(game + "/save");
                fs::create_directory_symlink("../outside", game + "/save");
                c.call(p);
                EXPECT_EQ(Snapshot(root), before) << "walk " << walk << ", " << c.name << ": " << p;
            }
        }
    }
    EXPECT_FALSE(fs::exists("/tmp/kr-fence-escape.sd"));
    // The links themselves may be replaced or removed inside the game folder; their targets
    // stay as they were (checked by the snapshot), and the game folder's own file is untouched.
    std::ifstream data(game + "/data.sd");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(data), {}), "game");
}

// The fence does not get in the way of ordinary work in either folder, with either walk.
TEST_F(WriteFenceTest, OrdinaryWritesStillWork) {
    for (int walk = 0; walk < 2; walk++) {
        SetFenceWalkOnly(walk);
        std::string tag = std::to_string(walk);
        EXPECT_EQ(CreateDirectoryPath(("shots" + tag + "\\a\\b\\").c_str()), 0);
        EXPECT_TRUE(fs::is_directory(game + "/shots" + tag + "/a/b"));
        EXPECT_EQ(WriteWholeFile(("shots" + tag + "\\a\\b\\f.txt").c_str(), "hi", 2), 0);
        EXPECT_EQ(WriteWholeFile((save + "/s" + tag + ".sd").c_str(), "sv", 2), 0);
        EXPECT_EQ(ProbeCreateFile(("probe" + tag).c_str()), 1);
        EXPECT_EQ(ProbeCreateFile("data.sd"), 0);
        EXPECT_EQ(CopyFileReplacing("data.sd", ("copy" + tag + ".sd").c_str()), 0);
        std::ifstream copy(game + "/copy" + tag + ".sd");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "game");
        EXPECT_EQ(DeleteFile(("copy" + tag + ".sd").c_str()), 0);
        EXPECT_EQ(RemoveFolder(("shots" + tag + "\\a").c_str()), -1);  // not empty
        EXPECT_EQ(DeleteFile(("shots" + tag + "\\a\\b\\f.txt").c_str()), 0);
        EXPECT_EQ(RemoveFolder(("shots" + tag + "\\a\\b").c_str()), 0);
        EXPECT_FALSE(fs::exists(game + "/shots" + tag + "/a/b"));
    }
    // A file written over a planted link replaces the link inside the game folder.
    EXPECT_EQ(WriteWholeFile("linkfile.sd", "new", 3), 0);
    EXPECT_FALSE(fs::is_symlink(game + "/linkfile.sd"));
    std::ifstream kept(outside + "/keep.sd");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "outside");
}

}  // namespace

// The default save folder "save" inside the game folder is made and written through the walk
// from the game folder; it is never a target itself, and a link in its place is refused.
TEST_F(WriteFenceTest, SaveFolderInsideTheGameFolder) {
    SetSaveFolderForWrites("save\\");
    for (int walk = 0; walk < 2; walk++) {
        SetFenceWalkOnly(walk);
        EXPECT_EQ(CreateDirectoryPath("save\\"), 0);  // made the first time, found the second
        EXPECT_TRUE(fs::is_directory(game + "/save") && !fs::is_symlink(game + "/save"));
        EXPECT_EQ(WriteWholeFile("save\\s.sd", "s", 1), 0);
        EXPECT_EQ(WriteWholeFile((game + "/save/t.sd").c_str(), "t", 1), 0);
        EXPECT_EQ(DeleteFile("save\\s.sd"), 0);
        EXPECT_EQ(DeleteFile("save\\t.sd"), 0);
        EXPECT_EQ(RemoveFolder("save"), -1);
        EXPECT_TRUE(fs::is_directory(game + "/save"));
    }
    fs::remove(game + "/save");
    fs::create_directory_symlink(outside, game + "/save");
    for (int walk = 0; walk < 2; walk++) {
        SetFenceWalkOnly(walk);
        EXPECT_EQ(CreateDirectoryPath("save\\"), -1);
        EXPECT_EQ(CreateDirectoryPath("save\\sub\\"), -1);
        EXPECT_EQ(WriteWholeFile("save\\s.sd", "s", 1), -1);
        EXPECT_EQ(DeleteFile("save\\keep.sd"), -1);
    }
    EXPECT_FALSE(fs::exists(outside + "/s.sd"));
    EXPECT_TRUE(fs::exists(outside + "/keep.sd"));
}

// The temporary file of a write is swapped for a link to a private file outside, between its
// creation and the rename: the write's mode change does not reach the file outside.
TEST_F(WriteFenceTest, WriteKeepsItsModeChangeOnTheFileItMade) {
    const std::string secret = outside + "/secret";
    Put(secret, "private");
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    SwapTarget = secret;
    FileSyscalls.makeTemp = MakeTempThenSwap;
    WriteWholeFile("swapped.sd", "data", 4);
    FileSyscalls = DefaultFileSyscalls;
    EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::ifstream f(secret);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "private");
}

// Names up to the file system's 255 bytes are written (the probe says they can be), with
// the usual mode and no temporary file left beside them; longer ones are refused.
TEST_F(WriteFenceTest, LongestNamesAreWritten) {
    for (size_t length : {200u, 241u, 242u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        EXPECT_EQ(ProbeCreateFile(name.c_str()), 1);
        ASSERT_EQ(WriteWholeFile(name.c_str(), "long", 4), 0);
        ASSERT_EQ(WriteWholeFile(name.c_str(), "longer", 6), 0);
        std::ifstream f(game + "/" + name);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "longer");
        EXPECT_EQ(fs::status(game + "/" + name).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        EXPECT_EQ(DeleteFile(name.c_str()), 0);
    }
    EXPECT_EQ(WriteWholeFile(std::string(256, 'n').c_str(), "x", 1), -1);
    size_t left = 0;
    for (const auto& e : fs::directory_iterator(game)) left += e.path().filename().string()[0] == '.';
    EXPECT_EQ(left, 0u);
}
