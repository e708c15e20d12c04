// The file operation and file query commands run from scripts: saving a CG in each format with
// clamped quality, preloads, folders, copies, deletes (".sd" only), programs run with and
// without waiting, and every query; paths that lead outside the game folder change nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/data_files.h"
#include "host/os_commands.h"
#include "host/startup.h"
#include "platform/message_queue.h"
#include "tests/script/thread_fixture.h"
#include "tests/support/cg_scene.h"

namespace {

namespace fs = std::filesystem;

// The two command slots under test; RunCommands uses FILE_OP unless a test passes FILE_QUERY.
enum : uint8_t { FILE_OP = SLOT_FILE_OPERATION, FILE_QUERY = SLOT_FILE_QUERY };

// Argument n (from 1) of the file commands.
KbnArg Text(int n, const std::string& text) { return TextArg(static_cast<uint8_t>(n - 1), text); }
// Value uses the same one-based numbering as Text, so Value(6, 1) sets argument index 5 to 1.
KbnArg Value(int n, int64_t value) { return IntArg(static_cast<uint8_t>(n - 1), value); }

// Each test runs a game in the base fixture's folder, with a sibling folder holding keep.sd, so a
// test can check that nothing reached outside the game folder.
class FileCommandTest : public ThreadGameTest {
protected:
    void SetUp() override {
        ThreadGameTest::SetUp();
        // Installed after the base SetUp, and again after every Restart below, so each fresh run
        // has the file commands.
        InstallOsCommands();
        // Reset here and in TearDown because ACloseEndsTheWait expects a quit message to drop it
        // to 0.
        MessageLoopRunning = 1;
        // Registers error 101250 with its text; MissingCgsAreReported expects this id for a CG
        // name that has no file.
        game.errorMessages.push_back({101250, "#101250 %s %s"});
        // Declares the text variable V_TEXTS with an empty initial string; the query test writes
        // answers into its elements 0, 1 and 2.
        game.variables.push_back({1, 0, V_TEXTS, 3, {4}, 0, 0.0, ExprAsm().Str("").bytes});
        // The game folder's name plus "-outside" puts this folder beside the game folder, so
        // "../<name>/keep" from inside reaches it.
        outside = folder + "-outside";
        fs::create_directories(outside);
        Put(outside + "/keep.sd", "outside");
    }
    void TearDown() override {
        // Empties the preload groups so counts from PreloadsIntoTheNamedGroup do not carry into
        // the next test.
        ClearPreloadCache();
        MessageLoopRunning = 1;
        fs::remove_all(outside);
        ThreadGameTest::TearDown();
    }
    static constexpr int32_t V_TEXTS = 1004;
    std::string outside;

    static void Put(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        // Binary mode writes exactly the given bytes, with no newline translation.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        // Gives an empty string when the file cannot be opened, which tests use both for an absent
        // file and for polling.
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // A program in the game folder: a shell script (the engine itself starts it without one).
    void PutProgram(const std::string& name, const std::string& body) {
        Put(folder + "/" + name, "#!/bin/sh\n" + body + "\n");
        // Without execute permission the script could not be started as a program.
        chmod((folder + "/" + name).c_str(), 0755);
    }
    // Runs one file command (and whatever else the script holds) to the end.
    void RunCommands(const std::vector<std::vector<KbnArg>>& commands, uint8_t slot = FILE_OP) {
        KbnScript& s = Script();
        s.Label("SYSTEM_START");
        // Each inner vector is one command, added in order after SYSTEM_START; Quit ends the
        // script so RunUntilQuit returns.
        for (const auto& args : commands) s.Add(slot, args);
        Quit(s);
        Start();
        RunUntilQuit();
    }
};

// Argument 1 with 6 deletes a file, argument 3 with 4 makes a folder, argument 3 with 6 removes a
// folder, and arguments 1 and 2 with 5 copy.
TEST_F(FileCommandTest, FoldersCopiesAndDeletesStayInside) {
    Put(folder + "/save1.sd", "1");
    Put(folder + "/data.sd", "2");
    Put(folder + "/notes.txt", "3");
    Put(folder + "/notes.txt.sd.keep", "");
    Put(folder + "/src.sd", "source");
    fs::create_directories(folder + "/empty");
    fs::create_directories(folder + "/full/x");
    // A link inside the game folder that leads to the outside folder; commands through it must
    // change nothing there.
    fs::create_directory_symlink(outside, folder + "/planted");
    // link.sd points at outside/keep.sd, so a copy onto it must replace the link rather than write
    // through it.
    fs::create_symlink(outside + "/keep.sd", folder + "/link.sd");
    RunCommands({
        {Text(1, "save1"), Value(6, 1)},
        {Text(1, "DATA.SD"), Value(6, 1)},
        {Text(1, "notes.txt"), Value(6, 1)},
        {Text(3, "made/Sub"), Value(4, 1)},
        {Text(3, "empty"), Value(6, 1)},
        {Text(3, "full"), Value(6, 1)},
        {Text(1, "src.sd"), Text(2, "copy.sd"), Value(5, 1)},
        {Text(1, "src.sd"), Text(2, "link.sd"), Value(5, 1)},
        // Outside the game folder: nothing happens.
        {Text(1, "../" + fs::path(outside).filename().string() + "/keep"), Value(6, 1)},
        {Text(1, "planted/keep"), Value(6, 1)},
        {Text(1, "src.sd"), Text(2, "planted/copied.sd"), Value(5, 1)},
        {Text(1, "src.sd"), Text(2, outside + "/copied.sd"), Value(5, 1)},
        {Text(3, "planted/newdir"), Value(4, 1)},
        {Text(3, "../escaped"), Value(4, 1)},
    });
    EXPECT_EQ(Report(), "");
    EXPECT_FALSE(fs::exists(folder + "/save1.sd"));
    EXPECT_FALSE(fs::exists(folder + "/data.sd"));
    // Kept because it lacks ".sd", while "save1" and "DATA.SD" both removed their .sd files
    // whatever the case.
    EXPECT_TRUE(fs::exists(folder + "/notes.txt"));
    // The created path is lower-cased: "made/Sub" becomes made/sub.
    EXPECT_TRUE(fs::is_directory(folder + "/made/sub"));
    EXPECT_FALSE(fs::exists(folder + "/empty"));
    EXPECT_TRUE(fs::exists(folder + "/full/x"));  // not empty
    EXPECT_EQ(Read(folder + "/copy.sd"), "source");
    EXPECT_FALSE(fs::is_symlink(folder + "/link.sd"));  // the copy replaced the link itself
    EXPECT_EQ(Read(folder + "/link.sd"), "source");
    std::vector<std::string> outsideNow;
    for (const auto& e : fs::directory_iterator(outside)) outsideNow.push_back(e.path().filename().string());
    // Only keep.sd with its text remains, so no delete, copy or folder creation went through "..",
    // the planted link, an absolute path or link.sd.
    EXPECT_EQ(outsideNow, std::vector<std::string>{"keep.sd"});
    EXPECT_EQ(Read(outside + "/keep.sd"), "outside");
    EXPECT_FALSE(fs::exists(fs::path(folder).parent_path() / "escaped"));
}

TEST_F(FileCommandTest, SavesCgsInEachFormatWithClampedSettings) {
    struct Row {
        std::vector<KbnArg> args;
        const char* file;
        // Argument 14 gives JPEG, 12 gives BMP and 12 set to 0 gives PNG. 13 beats 12 (PNG) and 14
        // beats 13 (JPEG). "Shot.BMP" is saved lower-cased.
        const char* magic;
    } rows[] = {
        {{Text(1, "shot"), Value(14, 1)}, "shot.jpg", "\xFF\xD8"},
        {{Text(1, "shot"), Value(12, 1)}, "shot.bmp", "BM"},
        {{Text(1, "Shot.BMP"), Value(12, 1)}, "shot.bmp", "BM"},
        {{Text(1, "shot"), Value(12, 0)}, "shot.png", "\x89PNG"},
        {{Text(1, "shot"), Value(12, 1), Value(13, 1)}, "shot.png", "\x89PNG"},
        {{Text(1, "shot"), Value(13, 1), Value(14, 1), Value(10, 0)}, "shot.jpg", "\xFF\xD8"},
    };
    // One 16 by 8 layer named pic, which argument 11 names as the CG to save.
    const SceneLayer layer = {"pic", 0, 0, 16, 8, 0, 1, 255, false};
    for (const Row& r : rows) {
        // Each row saves in a fresh run.
        Restart();
        InstallOsCommands();
        std::vector<KbnArg> args = r.args;
        args.push_back(Text(11, "pic"));
        KbnScript& s = Script();
        s.Label("SYSTEM_START");
        s.Add(FILE_OP, args);
        Quit(s);
        Start();
        // Added after Start but before RunUntilQuit, so the layer exists when the script reaches
        // the save.
        AddSceneLayers(&layer, 1, 7, 0, 1);
        RunUntilQuit();
        EXPECT_EQ(Report(), "") << r.file;
        // Only the leading bytes are compared, the length of the row's signature.
        EXPECT_EQ(Read(folder + "/" + r.file).substr(0, strlen(r.magic)), r.magic) << r.file;
    }
    // Out-of-range levels and qualities are clamped: the files equal those of the limits.
    Restart();
    InstallOsCommands();
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    // The test expects PNG level 12 to give the same bytes as 9, and JPEG qualities 0 and -5 the
    // same as 1: values past those ends are clamped.
    s.Add(FILE_OP, {Text(1, "a"), Value(10, 12), Text(11, "pic")});
    s.Add(FILE_OP, {Text(1, "b"), Value(10, 9), Text(11, "pic")});
    s.Add(FILE_OP, {Text(1, "c"), Value(10, 0), Value(14, 1), Text(11, "pic")});
    s.Add(FILE_OP, {Text(1, "d"), Value(10, 1), Value(14, 1), Text(11, "pic")});
    s.Add(FILE_OP, {Text(1, "e"), Value(10, -5), Value(14, 1), Text(11, "pic")});
    // A name leading above the game folder must save nothing; the check is at the end.
    s.Add(FILE_OP, {Text(1, "../escape"), Value(12, 1), Text(11, "pic")});
    Quit(s);
    Start();
    AddSceneLayers(&layer, 1, 7, 0, 1);
    RunUntilQuit();
    EXPECT_EQ(Read(folder + "/a.png"), Read(folder + "/b.png"));
    EXPECT_EQ(Read(folder + "/c.jpg"), Read(folder + "/d.jpg"));
    EXPECT_EQ(Read(folder + "/e.jpg"), Read(folder + "/d.jpg"));
    // Needed because two missing files would also compare equal as empty strings.
    EXPECT_FALSE(Read(folder + "/a.png").empty());
    EXPECT_FALSE(fs::exists(fs::path(folder).parent_path() / "escape.bmp"));
}

TEST_F(FileCommandTest, MissingCgsAreReported) {
    struct Row {
        const char* path;
        int32_t id;
    } rows[] = {{"nothing", 101250}, {"nofolder/pic", 100230}};
    for (const Row& r : rows) {
        Restart();
        InstallOsCommands();
        RunCommands({{Text(1, "shot"), Text(11, r.path)}});
        EXPECT_EQ(ReportedId(), r.id) << r.path;
        EXPECT_FALSE(fs::exists(folder + "/shot.png"));
    }
}

TEST_F(FileCommandTest, PreloadsIntoTheNamedGroup) {
    Put(folder + "/pic.bmp", "BM-not-really");
    Put(folder + "/tune.ogg", "OggS");
    // Group n is groups[n - 1]: "PIC.bmp" in group 2 lands in groups[1] despite its case, the
    // sound in group 4 in groups[3], and the absent file adds nothing to groups[0].
    RunCommands({
        {Text(1, "PIC.bmp"), Value(15, 2)},
        {Text(1, "tune.ogg"), Value(16, 4)},
        {Text(1, "pic.bmp"), Value(15, 5)},
        {Text(1, "absent"), Value(15, 1)},
    });
    EXPECT_EQ(PreloadCacheTable.groups[0].count, 0);
    EXPECT_EQ(PreloadCacheTable.groups[1].count, 1);
    EXPECT_EQ(PreloadCacheTable.groups[2].count, 0);
    EXPECT_EQ(PreloadCacheTable.groups[3].count, 1);
}

TEST_F(FileCommandTest, QueriesAnswerByOutputType) {
    Put(folder + "/dir/file.txt", "12345");
    Put(folder + "/art/face.psd", "8BPS");
    Put(folder + "/se/click.wav", "RIFF");
    PutProgram("tool", "exit 0");
    const int32_t S = V_TEXTS;
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    // The answer goes at argument index 7; its type (integer, real or text) decides the form of
    // the answer.
    auto query = [&](std::vector<KbnArg> args, KbnArg out) {
        args.push_back(out);
        s.Add(FILE_QUERY, args);
    };
    // Presets integer elements 0 to 11 to -1, so each 0 checked below was written by a query, not
    // left over.
    for (int i = 0; i < 12; i++) Set(s, i, -1);
    query({Text(1, "DIR"), Value(5, 1)}, IntArg(7, ElementRef(V_INT, 0)));
    query({Text(2, "dir/file.txt"), Value(5, 1)}, IntArg(7, ElementRef(V_INT, 1)));
    query({Text(2, "dir/nothing.txt"), Value(5, 1)}, IntArg(7, ElementRef(V_INT, 2)));
    query({Text(3, "art/face"), Value(5, 1)}, IntArg(7, ElementRef(V_INT, 3)));
    query({Text(4, "se/click"), Value(5, 1)}, IntArg(7, ElementRef(V_INT, 4)));
    query({Text(4, "art/face"), Value(5, 1)}, IntArg(7, ElementRef(V_INT, 5)));
    query({Text(1, "dir"), Text(2, "dir/file.txt"), Value(6, 1), Value(5, 1)}, IntArg(7, ElementRef(V_INT, 6)));
    query({Text(1, "dir"), Value(6, 1)}, IntArg(7, ElementRef(V_INT, 7)));
    query({Text(2, "dir/file.txt"), Value(5, 1)}, RealArg(7, ElementRef(V_REAL, 0)));
    // Element 0 is set to "old" after Start, so the empty answer checked below shows that this
    // query overwrote it.
    query({Text(1, "dir"), Value(7, 1)}, StrArg(7, ElementRef(S, 0)));
    query({Text(2, "tool"), Value(7, 1)}, StrArg(7, ElementRef(S, 1)));
    // The same program query into an integer variable gives 0.
    query({Text(2, "tool"), Value(7, 1)}, IntArg(7, ElementRef(V_INT, 8)));
    query({Text(2, "dir/file.txt"), Value(5, 1)}, StrArg(7, ElementRef(S, 2)));
    Quit(s);
    Start();
    // Set after Start but before the script runs, so the value is in place when the query at
    // element 0 answers.
    SetStringElement(S, 0, "old");
    RunUntilQuit();
    EXPECT_EQ(Int(0), 1);   // folder
    EXPECT_EQ(Int(1), 1);   // file
    EXPECT_EQ(Int(2), 0);   // missing file
    EXPECT_EQ(Int(3), 1);   // image found only as .psd
    EXPECT_EQ(Int(4), 1);   // sound found as .wav
    EXPECT_EQ(Int(5), 0);   // a sound query does not try image extensions
    EXPECT_EQ(Int(6), 1);   // the first question asked (existence) of the last subject (the file)
    EXPECT_EQ(Int(7), 0);   // size of a folder
    EXPECT_EQ(GetRealElement(V_REAL, 0), 1.0);
    EXPECT_STREQ(GetStringElement(S, 0), "");  // a folder has no program
    EXPECT_EQ(std::string(GetStringElement(S, 1)), folder + "/tool");
    EXPECT_EQ(Int(8), 0);
    EXPECT_EQ(ReportedId(), 101140);  // an existence answer into a text variable
}

TEST_F(FileCommandTest, ProgramsRunWithAndWithoutWaiting) {
    PutProgram("child", "sleep 0.2; echo \"$1|$2\" > " + folder + "/ran.txt");
    PutProgram("killed", "echo started > " + folder + "/killed.txt; kill -9 $$");
    PutProgram("quick", "echo quick > " + folder + "/quick.txt");
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    // Argument 8 asks to wait; argument index 8 holds the command line, whose double quotes keep
    // "two words" one argument, so the child writes one|two words.
    s.Add(FILE_OP, {Text(1, "child"), Value(8, 1), StrArg(8, ExprAsm().Str("one \"two words\"", '\'').bytes)});
    // Set only once the waited command returns, so after one Pass a 1 here means ran.txt is
    // already written.
    Set(s, 0, 1);
    // This child kills itself with a signal; the wait must end for that too, as Int(1) shows.
    s.Add(FILE_OP, {Text(1, "killed"), Value(8, 1)});
    Set(s, 1, 1);
    s.Add(FILE_OP, {Text(1, "quick"), Value(7, 1), Value(8, 1)});  // 7 wins: no wait
    // A program that does not exist still lets the run quit with no report.
    s.Add(FILE_OP, {Text(1, "missing-program"), Value(8, 1)});
    Quit(s);
    Start();
    Pass();
    // The wait kept the script on the command until the child had written its file.
    EXPECT_EQ(Int(0), 1);
    EXPECT_EQ(Read(folder + "/ran.txt"), "one|two words\n");
    EXPECT_EQ(Int(1), 1);
    EXPECT_EQ(Read(folder + "/killed.txt"), "started\n");
    RunUntilQuit();
    EXPECT_EQ(Report(), "");
    // A busy machine may be slow to run the children and the engine's reaping threads: poll,
    // with a generous bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // quick was started without waiting, so its file may appear only after the script has quit.
    while (Read(folder + "/quick.txt").empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Read(folder + "/quick.txt"), "quick\n");
    // Every child is reaped by the engine: in time no child is left, neither running nor ended
    // and unreaped. WNOWAIT looks without reaping, so the test never does the engine's reaping.
    siginfo_t info{};
    int found = 0;
    int error = 0;
    for (;;) {
        // With WNOHANG, waitid returns 0 without filling si_pid while children still run. The
        // reset tells that case from a 0 naming an ended child.
        info.si_pid = 0;
        found = waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT);
        error = errno;
        // -1 (no children at all) ends the loop at once; 0 keeps polling until the deadline.
        if (found != 0 || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(found, -1) << "a child is left; one ended and unreaped: pid " << info.si_pid;
    EXPECT_EQ(error, ECHILD);
}

TEST_F(FileCommandTest, ACloseEndsTheWait) {
    // The child sleeps 3 s, well past the wait bound checked below.
    PutProgram("slow", "sleep 3");
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    s.Add(FILE_OP, {Text(1, "slow"), Value(8, 1)});
    Set(s, 0, 1);
    Quit(s);
    Start();
    std::thread closer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // Posted from another thread while Pass is blocked in the wait.
        PostEngineMessage(0, KR_WM_QUIT, 0, 0);
    });
    auto begin = std::chrono::steady_clock::now();
    Pass();
    auto waited = std::chrono::steady_clock::now() - begin;
    closer.join();
    EXPECT_EQ(MessageLoopRunning, 0);
    // 2500 ms is under the child's 3 s sleep, so passing shows the close ended the wait before the
    // program ended.
    EXPECT_LT(waited, std::chrono::milliseconds(2500));
    // The script still moved past the command after the close ended the wait.
    EXPECT_EQ(Int(0), 1);
}

}  // namespace
