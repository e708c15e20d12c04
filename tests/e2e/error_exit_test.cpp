// Damaged copies of the sample game started as child processes (the headless engine program,
// reached through a link in the game folder, which answers the error dialog at once): each run
// must end soon after its error report with the exit code 0, write the report to standard error
// as UTF-8, and leave nothing behind that blocks the next start of the same game.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/kbn_writer.h"
#include "tests/support/pack_writer.h"
#include "tests/support/sample_game.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The sample game's entries (compiled files compressed, as the sample writes them) and its
// images; a row changes them before the pack is built.
std::vector<PackWriterEntry> SampleEntries() {
    std::vector<PackWriterEntry> entries;
    for (auto& [name, bytes] : BuildGameFiles(SampleGameScript(false))) {
        PackWriterEntry entry;
        entry.name = name;
        std::replace(entry.name.begin(), entry.name.end(), '/', '\\');
        entry.data = std::move(bytes);
        entry.compress = true;
        entries.push_back(std::move(entry));
    }
    for (const SampleLayer& layer : SampleLayers()) {
        PackWriterEntry entry;
        entry.name = layer.file;
        entry.data = SampleLayerFile(layer);
        entries.push_back(std::move(entry));
    }
    return entries;
}

PackWriterEntry* EntryNamed(std::vector<PackWriterEntry>& entries, const std::string& name) {
    for (PackWriterEntry& e : entries) {
        if (e.name == name) return &e;
    }
    ADD_FAILURE() << "no entry " << name;
    return &entries.front();
}

void RemoveEntry(std::vector<PackWriterEntry>& entries, const std::string& name) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const PackWriterEntry& e) { return e.name == name; }),
                  entries.end());
}

struct ChildRun {
    bool started = false;
    bool ended = false;  // within the deadline
    int status = -1;
    pid_t pid = -1;
};

// Starts program with standard output and standard error going to files.
ChildRun StartChild(const std::string& program, const std::string& out, const std::string& err) {
    ChildRun run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char> arg0(program.begin(), program.end());
    arg0.push_back('\0');
    char* argv[] = {arg0.data(), nullptr};
    run.started = posix_spawn(&run.pid, program.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// Waits up to the deadline for the child to end. The deadline is generous for a sanitizer
// build on a loaded machine; a run that is left waiting forever never meets it.
void WaitForChild(ChildRun* run, std::chrono::seconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(run->pid, &run->status, WNOHANG) == run->pid) {
            run->ended = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void KillChild(ChildRun* run) {
    if (run->started && !run->ended) {
        kill(run->pid, SIGKILL);
        waitpid(run->pid, &run->status, 0);
    }
}

std::string ReadText(const std::string& path) {
    std::vector<uint8_t> bytes = ReadFileBytesNative(path);
    return std::string(bytes.begin(), bytes.end());
}

// The report blocks the engine wrote to standard error: each starts with a line
// "krengine: " + the caption and holds the report's lines; a blank line ends it.
std::vector<std::string> ReportBlocks(const std::string& err) {
    std::vector<std::string> blocks;
    const std::string head = "krengine: ";
    size_t at = err.find(head);
    while (at != std::string::npos) {
        size_t next = err.find("\n\n" + head, at);
        size_t end = next == std::string::npos ? err.size() : next + 2;
        blocks.push_back(err.substr(at, end - at));
        at = next == std::string::npos ? std::string::npos : next + 2;
    }
    return blocks;
}

struct DamagedGame {
    const char* name;
    std::function<void(std::vector<PackWriterEntry>&)> change;  // before the pack is built
    std::function<void(std::vector<uint8_t>&)> cut;             // after it is built
    std::string report;  // the one report block expected on standard error (UTF-8)
    bool head = false;   // report is only the block's beginning
};

TEST(ErrorExitTest, EveryFatalStartErrorEndsTheProcessAndTellsTheTerminal) {
    const std::string scratch = MakeScratchFolder();
    fs::create_directories(scratch + "/run");
    setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);

    const char* script = "krbin\\krt00000.kbn";
    // Texts as the user reads them: the engine's own for the ids it knows by itself, the game's
    // error-message file for the others.
    const std::string unreadable = "ファイルを\n読み込めませんでした。";
    const std::string debugInfo = "krengine: KORINE Debug Info.\n";
    auto putU32 = [](std::vector<uint8_t>& data, size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) data.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
    };
    const DamagedGame rows[] = {
        // The image data is cut: the background's kind cannot be told.
        {"truncated pack", nullptr, [](std::vector<uint8_t>& pack) { pack.resize(pack.size() / 2); },
         debugInfo + "[CG]コマンド\n[bg]ファイルの形式には対応していません。\n\n"},
        {"damaged script entry",
         [&](std::vector<PackWriterEntry>& e) { EntryNamed(e, script)->damagedBlocks = {0}; }, nullptr,
         debugInfo + "パックファイル中に破損ファイルが見つかりました。\n\nPacFile = .\\game.kpf\n"
                     "File = krbin\\krt00000.kbn\n\n"},
        {"truncated script",
         [&](std::vector<PackWriterEntry>& e) {
             std::vector<uint8_t>& data = EntryNamed(e, script)->data;
             data.resize(data.size() / 2);
         },
         nullptr, debugInfo + "[krbin\\krt00000.kbn]" + unreadable + "\n\n"},
        // The compiled files come from another version of the compiler.
        {"compiled files of another version",
         [&](std::vector<PackWriterEntry>& e) { putU32(EntryNamed(e, "krbin\\krt.kbn")->data, 4, 476); }, nullptr,
         debugInfo + "コンパイル済みのスクリプトが\nこのエンジンの版と一致しません。\n\n"
                     "スクリプトをコンパイルし直してください。\n\n"},
        // Without the configuration the pack is no release game: the script compiler is looked
        // for, and without it the licence text is all the engine shows.
        {"missing krcfg.kbn", [](std::vector<PackWriterEntry>& e) { RemoveEntry(e, "krbin\\krcfg.kbn"); },
         nullptr, "krengine: License Information\n■ライセンスについて\n\n[Ogg Vorbis]\n", true},
        {"missing error-message file",
         [](std::vector<PackWriterEntry>& e) { RemoveEntry(e, "krbin\\kre.kbn"); }, nullptr,
         debugInfo + "[krbin\\kre.kbn]ファイルが\n存在しません。\n\n"},
        {"damaged configuration file",
         [](std::vector<PackWriterEntry>& e) { EntryNamed(e, "krbin\\krcfg.kbn")->data.resize(10); },
         nullptr, debugInfo + "[krbin\\krcfg.kbn]" + unreadable + "\n\n"},
    };
    for (const DamagedGame& row : rows) {
        SCOPED_TRACE(row.name);
        std::string folder = scratch + "/" + row.name;
        fs::create_directories(folder);
        std::vector<PackWriterEntry> entries = SampleEntries();
        if (row.change) row.change(entries);
        std::vector<uint8_t> pack = BuildPack(entries);
        if (row.cut) row.cut(pack);
        ASSERT_TRUE(WriteFileBytes(folder + "/game.kpf", pack));
        std::string program = folder + "/game";
        fs::create_symlink(KR_HEADLESS_ENGINE, program);
        // Two starts one after the other: the second is not blocked by anything the first
        // left, so it reports again.
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start == 0 ? "first start" : "second start");
            std::string err = folder + "/err" + std::to_string(start);
            ChildRun run = StartChild(program, folder + "/out", err);
            ASSERT_TRUE(run.started);
            WaitForChild(&run, std::chrono::seconds(30));
            EXPECT_TRUE(run.ended) << "the engine was still running";
            if (!run.ended && start == 0) {
                // A start while the first still runs: the first holds the game's lock.
                ChildRun second = StartChild(program, folder + "/out", folder + "/err-blocked");
                WaitForChild(&second, std::chrono::seconds(30));
                EXPECT_EQ(ReportBlocks(ReadText(folder + "/err-blocked")).size(), 1u)
                    << "a second start was blocked";
                KillChild(&second);
            }
            KillChild(&run);
            EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
            std::vector<std::string> blocks = ReportBlocks(ReadText(err));
            EXPECT_EQ(blocks.size(), 1u) << ReadText(err) << ReadText(folder + "/out");
            if (!blocks.empty()) {
                EXPECT_EQ(row.head ? blocks[0].substr(0, row.report.size()) : blocks[0], row.report);
            }
        }
    }
    unsetenv("XDG_RUNTIME_DIR");
    RemoveFolderTree(scratch);
}

}  // namespace
