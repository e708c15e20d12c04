// A fake script compiler, built for the tests: it plays the compiler's side of the hand-over.
// It opens the two areas named in its environment, writes a small game made by the compiled-file
// writer into the file area, and ends. KR_FAKE_COMPILER_MODE chooses a misbehaviour:
//   ok          hand over the game and report success (the default)
//   fail        hand over the game and report failure
//   exit-early  end without setting the compiled flag
//   crash       end by a signal after setting the flag, before the files
//   hang        set nothing and sleep
//   hang-after  set the flag, then sleep instead of ending
//   bad-count   claim one file more than written
//   bad-name    a name length that runs past the area
//   no-nul      a name without its NUL
//   huge-area   ask for a file area beyond the engine's limit
//   zero-area   ask for a file area of 0 bytes with no files
//   folder      move the project folder into the subfolder "project"
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/script_compiler.h"
#include "platform/posix/shared_memory.h"
#include "tests/support/expr_asm.h"
#include "tests/support/kbn_writer.h"

namespace {

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Flag(uint8_t* area, uint32_t offset, uint32_t v) {
    uint8_t bytes[4];
    PutU32(bytes, v);
    uint32_t word;
    memcpy(&word, bytes, 4);
    __atomic_store_n(reinterpret_cast<uint32_t*>(area + offset), word, __ATOMIC_RELEASE);
}
uint32_t Load(const uint8_t* area, uint32_t offset) {
    return __atomic_load_n(reinterpret_cast<const uint32_t*>(area + offset), __ATOMIC_ACQUIRE);
}

// The game: sets integer 1000[0] to 7 and [1] to the number of the game's second script's
// result, then quits.
KbnGame FakeGame() {
    KbnGame game;
    game.variables = {{1, 0, 1000, 1, {4}, 0, 0.0, {}}};
    KbnScript& s = game.AddScript(0, "main.txt");
    s.Label("SYSTEM_START");
    auto set = [&](int32_t e, int64_t v) {
        s.Add(46, {IntArg(0, ExprAsm().Ref(1000).Sub(1000).Int(e).End().bytes), IntArg(1, v), IntArg(2, 1),
                   IntArg(19, 1)});
    };
    set(0, 7);
    s.Add(86, {IntArg(0, 2)});
    set(1, 8);
    s.Add(12);
    return game;
}

std::vector<uint8_t> FileArea(const std::string& mode, uint32_t* count) {
    std::vector<uint8_t> out;
    auto files = BuildGameFiles(FakeGame());
    *count = static_cast<uint32_t>(files.size());
    for (auto& [name, data] : files) {
        std::string engineName = name;
        for (char& c : engineName) {
            if (c == '/') c = '\\';
        }
        uint32_t length = static_cast<uint32_t>(engineName.size() + 1);
        size_t at = out.size();
        out.resize(at + 4 + length + 4 + data.size());
        PutU32(&out[at], length);
        memcpy(&out[at + 4], engineName.c_str(), length);
        if (mode == "no-nul") out[at + 4 + length - 1] = 'x';
        PutU32(&out[at + 4 + length], static_cast<uint32_t>(data.size()));
        memcpy(&out[at + 8 + length], data.data(), data.size());
    }
    if (mode == "bad-count") *count += 1;
    if (mode == "bad-name") PutU32(&out[0], 0x7FFFFFF0u);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const char* modeText = getenv("KR_FAKE_COMPILER_MODE");
    std::string mode = modeText ? modeText : "ok";
    const char* controlName = getenv(HANDOVER_CONTROL_VARIABLE);
    const char* filesName = getenv(HANDOVER_FILES_VARIABLE);
    if (argc < 2 || strcmp(argv[1], "kr") != 0 || !controlName || !filesName) return 2;
    SharedArea control;
    if (OpenSharedArea(controlName, &control) != 0 || control.size < CONTROL_BLOCK_SIZE) return 3;
    if (Load(control.base, CONTROL_VERSION) != HANDOVER_ENGINE_VERSION) return 4;
    if (mode == "exit-early") return 0;
    if (mode == "hang") {
        for (;;) pause();
    }
    uint32_t count = 0;
    std::vector<uint8_t> area = FileArea(mode, &count);
    if (mode == "zero-area") {
        area.clear();
        count = 0;
    }
    PutU32(control.base + CONTROL_COUNT, count);
    PutU32(control.base + CONTROL_AREA_SIZE, mode == "huge-area" ? 0xFFFFFFF0u : static_cast<uint32_t>(area.size()));
    control.base[CONTROL_RESULT] = mode == "fail" ? 0 : 1;
    if (mode == "folder") {
        std::string folder = reinterpret_cast<const char*>(control.base + CONTROL_FOLDER);
        folder += "project\\";
        strncpy(reinterpret_cast<char*>(control.base + CONTROL_FOLDER), folder.c_str(), CONTROL_BLOCK_SIZE - CONTROL_FOLDER - 1);
    }
    Flag(control.base, CONTROL_COMPILED, 1);
    if (mode == "crash") raise(SIGKILL);
    if (mode == "hang-after") {
        for (;;) pause();
    }
    // Wait for the engine to make the file area.
    for (int i = 0; i < 2000 && Load(control.base, CONTROL_RECEIVE) != 1; i++) usleep(5000);
    if (Load(control.base, CONTROL_RECEIVE) != 1) return 5;
    SharedArea files;
    if (OpenSharedArea(filesName, &files) != 0) return 6;
    if (!area.empty() && files.size >= area.size()) memcpy(files.base, area.data(), area.size());
    ReleaseSharedArea(&files, 0);
    ReleaseSharedArea(&control, 0);
    return 0;
}
