// The path resolver's kept folder listings: names differing only in case, entries created,
// renamed and removed behind the resolver's back or by the engine's own writes, and more folders
// than the resolver keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/engine_paths.h"
#include "platform/posix/files.h"
#include "platform/posix/paths.h"
#include "tests/support/pack_writer.h"

namespace {

namespace fs = std::filesystem;

// One engine path and what the resolver must make of it.
struct Expect {
    const char* enginePath;
    const char* native;  // relative to the scratch folder
    bool exists;         // OpenFileForRead opens it
};

class PathCacheTest : public ::testing::Test {
protected:
    std::string folder;

    void SetUp() override {
        folder = MakeScratchFolder();
        snprintf(GameFolderNative, sizeof GameFolderNative, "%s", folder.c_str());
    }
    void TearDown() override {
        GameFolderNative[0] = '\0';
        RemoveFolderTree(folder);
    }

    void Put(const std::string& relative, const std::string& text = "x") {
        fs::create_directories((fs::path(folder) / relative).parent_path());
        ASSERT_TRUE(WriteFileBytes(folder + "/" + relative, std::vector<uint8_t>(text.begin(), text.end())));
    }
    // The native path the resolver gives for an engine path, relative to the scratch folder.
    std::string Resolved(const char* enginePath) {
        std::string native;
        if (ResolveEnginePath(enginePath, RESOLVE_FOR_READ, &native) != 0) return "<refused>";
        return native.compare(0, folder.size() + 1, folder + "/") == 0 ? native.substr(folder.size() + 1) : native;
    }
    bool Exists(const char* enginePath) {
        PlatformFile* f = OpenFileForRead(enginePath);
        CloseFile(f);
        return f != nullptr;
    }
    void CheckAll(const std::vector<Expect>& rows) {
        for (const Expect& r : rows) {
            EXPECT_EQ(Resolved(r.enginePath), r.native) << r.enginePath;
            EXPECT_EQ(Exists(r.enginePath), r.exists) << r.enginePath;
        }
    }
};

}  // namespace

TEST_F(PathCacheTest, ExactNameBeforeAnyOtherCase) {
    Put("a.txt");
    Put("A.txt");
    Put("Dir/Mixed.Txt");
    std::vector<Expect> rows = {
        {"a.txt", "a.txt", true},
        {"A.txt", "A.txt", true},
        {"dir\\MIXED.TXT", "Dir/Mixed.Txt", true},
        {"DIR/mixed.txt", "Dir/Mixed.Txt", true},
        {"dir\\none\\x.txt", "Dir/none/x.txt", false},  // kept as given past the first miss
    };
    CheckAll(rows);
}

// Listings of a folder that changed in the last seconds are read again on each use, so the
// folders are left to settle first: the changes below must then be seen through the folders'
// stat alone.
TEST_F(PathCacheTest, ChangesAfterTheFolderWasListed) {
    Put("Old.txt");
    Put("Gone.txt");
    Put("Sub/Inner.txt");
    Put("Mine/Kept.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    std::vector<Expect> before = {
        {"old.txt", "Old.txt", true},
        {"gone.txt", "Gone.txt", true},
        {"fresh.txt", "fresh.txt", false},
        {"sub\\inner.txt", "Sub/Inner.txt", true},
        {"mine\\kept.txt", "Mine/Kept.txt", true},
        {"mine\\made.txt", "Mine/made.txt", false},
    };
    CheckAll(before);

    // Behind the resolver's back: created, renamed to another case, removed.
    Put("Fresh.TXT");
    fs::rename(folder + "/Old.txt", folder + "/OLD.TXT");
    fs::remove(folder + "/Gone.txt");
    fs::rename(folder + "/Sub/Inner.txt", folder + "/Sub/INNER.txt");
    // Through the engine's own file services.
    ASSERT_EQ(WriteWholeFile("Mine\\Made.txt", "m", 1), 0);
    ASSERT_EQ(DeleteFile("MINE\\KEPT.TXT"), 0);
    std::vector<Expect> after = {
        {"old.txt", "OLD.TXT", true},
        {"gone.txt", "gone.txt", false},
        {"fresh.txt", "Fresh.TXT", true},
        {"sub\\inner.txt", "Sub/INNER.txt", true},
        {"mine\\kept.txt", "Mine/kept.txt", false},
        {"mine\\made.txt", "Mine/Made.txt", true},
    };
    CheckAll(after);
    EXPECT_EQ(QueryPathKind("SUB"), PATH_IS_FOLDER);
    EXPECT_EQ(QueryPathKind("gone.txt"), PATH_MISSING);
}

// More folders than the resolver keeps: each still resolves, on the first pass and again after
// its listing was dropped.
TEST_F(PathCacheTest, MoreFoldersThanKept) {
    const int folders = 80;
    for (int i = 0; i < folders; ++i) Put("F" + std::to_string(i) + "/Name.txt");
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < folders; ++i) {
            std::string engine = "f" + std::to_string(i) + "\\name.txt";
            ASSERT_EQ(Resolved(engine.c_str()), "F" + std::to_string(i) + "/Name.txt") << pass;
        }
    }
}

// A relative path that climbs out of the game folder with ".." is matched without regard to case
// from the first part that leaves the game folder's own spelling, not only past its depth.
TEST_F(PathCacheTest, CaseIsMatchedAfterClimbingOut) {
    Put("Game/Here.txt");
    Put("Other/Deep/There.txt");
    snprintf(GameFolderNative, sizeof GameFolderNative, "%s/Game", folder.c_str());
    std::vector<Expect> rows = {
        {"here.txt", "Game/Here.txt", true},
        {"..\\other\\deep\\there.txt", "Other/Deep/There.txt", true},
        {"..\\OTHER\\..\\game\\HERE.TXT", "Game/Here.txt", true},
        {"..\\Other\\missing\\there.txt", "Other/missing/there.txt", false},
    };
    CheckAll(rows);
}

// Only regular files open for reading: a named pipe where a data file is expected is refused at
// once instead of blocking the engine until some writer appears; folders are refused too.
TEST_F(PathCacheTest, OnlyRegularFilesOpen) {
    Put("Data/file.txt");
    ASSERT_EQ(mkfifo((folder + "/Data/pipe.txt").c_str(), 0600), 0);
    EXPECT_TRUE(Exists("data\\file.txt"));
    EXPECT_FALSE(Exists("data\\pipe.txt"));
    EXPECT_FALSE(Exists("data"));
    uint8_t* data = nullptr;
    uint64_t size = 0;
    EXPECT_EQ(ReadWholeFile("data\\pipe.txt", &data, &size), -1);
}
