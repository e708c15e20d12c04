// Program entry, start-up and shutdown.
//
// Divisions: globals; paths and the instance name; the program entry (instance check, appended
// data, restart); the start-up sequence; the core initialisation; the quit request; shutdown.
#include "host/startup.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/engine_paths.h"
#include "core/data_files.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "core/pack_files.h"
#include "core/span_kernels.h"
#include "draw/blend_kernels.h"
#include "draw/draw_workers.h"
#include "draw/gpu_context.h"
#include "draw/gpu_texts.h"
#include "host/cursor.h"
#include "host/display_modes.h"
#include "host/display_state.h"
#include "host/frame_loop.h"
#include "host/input.h"
#include "host/menus.h"
#include "host/os_commands.h"
#include "host/screen_saver.h"
#include "host/script_compiler.h"
#include "host/settings.h"
#include "host/window_commands.h"
#include "host/windows.h"
#include "media/movie.h"
#include "media/sound_system.h"
#include "image/cg_edit.h"
#include "platform/main_thread.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "platform/posix/engine_lock.h"
#include "platform/posix/executable_path.h"
#include "platform/posix/process.h"
#include "platform/posix/system_info.h"
#include "platform/posix/text_conv.h"
#include "platform/posix/user_folders.h"
#include "script/command_table.h"
#include "script/compiled_files.h"
#include "script/engine_config.h"
#include "script/evaluator.h"
#include "script/mersenne_twister.h"
#include "script/save_data.h"
#include "script/variables.h"
#include "text/font_slots.h"
#include "text/message_text.h"

char InstanceName[264];
char ExecutablePathNative[4096];
char AppDataFolder[264];
char DocumentsFolder[264];
volatile uint8_t FrameThreadState = 255;
volatile uint8_t SoundThreadState = 255;
uint8_t RestartRequest;
volatile uint8_t MessageLoopRunning = 1;
int32_t DirectXVersion;
StartTimeRecord StartTime;
NamedLock InstanceLock;

namespace {

// Engine texts are Shift-JIS (CP932) bytes.
const char TEXT_ERROR_CAPTION[] = "\x83\x47\x83\x89\x81\x5b";  // "エラー"
// "Windows95/NT3.5/NT4 では起動できません。"
const char TEXT_OLD_SYSTEM[] =
    "Windows95/NT3.5/NT4 \x82\xc5\x82\xcd\x8b\x4e\x93\xae\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82"
    "\xf1\x81\x42";
// "ウィンドウが生成できませんでした。"
const char TEXT_NO_WINDOW[] =
    "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x82\xaa\x90\xb6\x90\xac\x82\xc5\x82\xab\x82\xdc"
    "\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42";
// The settings program beside the executable (a native file name, so UTF-8).
const char SETTINGS_PROGRAM[] = "エンジン設定.exe";
const char TEXT_PATH_TOO_LONG[] = "The engine's folder path is too long.";
const char TEXT_NO_EXECUTABLE[] = "The engine's executable cannot be found.";

// Longest engine-form executable path the records hold.
enum : size_t { EXECUTABLE_PATH_LIMIT = 260 };

enum LetterCase { LOWER_CASE, KEEP_CASE };

// The engine form of a native path: CP932 bytes, "/" turned into "\", ASCII letters lower-cased
// unless the case is kept. The second byte of a two-byte character is never changed (it can be
// a letter or 0x5C).
std::string EngineFormOf(const char* native, LetterCase letters = LOWER_CASE) {
    std::string cp932;
    if (Utf8ToCp932(native, strlen(native), &cp932) != 0) cp932 = native;
    for (size_t i = 0; i < cp932.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(cp932[i]);
        if (ShiftJisLeadBytes[c] && i + 1 < cp932.size()) {
            ++i;
        } else if (c >= 'A' && c <= 'Z' && letters == LOWER_CASE) {
            cp932[i] = static_cast<char>(c + ('a' - 'A'));
        } else if (c == '/') {
            cp932[i] = '\\';
        }
    }
    return cp932;
}

// Length of the folder part of an engine path: up to and including its last "\" found by
// walking whole characters.
size_t FolderLength(const char* path) {
    size_t folder = 0;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        uint8_t c = static_cast<uint8_t>(path[i]);
        if (ShiftJisLeadBytes[c] && path[i + 1] != '\0') {
            ++i;
        } else if (c == '\\') {
            folder = i + 1;
        }
    }
    return folder;
}

void CopyText(char* out, size_t out_size, const char* text, size_t length) {
    if (length >= out_size) length = out_size - 1;
    memcpy(out, text, length);
    out[length] = '\0';
}

// The engine form of a per-user folder, ending in "\"; empty when there is none or it is
// too long.
void FillUserFolder(char* out, int (*find)(std::string*)) {
    std::string native;
    out[0] = '\0';
    if (find(&native) != 0 || native.empty()) return;
    std::string engine = EngineFormOf(native.c_str());
    if (engine.back() != '\\') engine += '\\';
    if (engine.size() <= EXECUTABLE_PATH_LIMIT) CopyText(out, 264, engine.data(), engine.size());
}

// The engine form, with its case kept, of the executable's path with its folder resolved;
// ExecutablePathNative as given when that cannot be had.
std::string InstanceNameSource() {
    char reached[4096];
    if (ResolveExecutableFolder(ExecutablePathNative, reached, sizeof reached) == 0) {
        std::string name = EngineFormOf(reached, KEEP_CASE);
        if (name.size() <= EXECUTABLE_PATH_LIMIT) return name;
    }
    return EngineFormOf(ExecutablePathNative, KEEP_CASE);
}

}  // namespace

// ---- paths ------------------------------------------------------------------------------------

void MakeInstanceName(const char* executable_path, char* out) {
    size_t i = 0;
    for (; executable_path[i] != '\0' && i < 263; ++i) {
        uint8_t c = static_cast<uint8_t>(executable_path[i]);
        if (ShiftJisLeadBytes[c] && executable_path[i + 1] != '\0' && i + 1 < 263) {
            out[i] = static_cast<char>(c);
            ++i;
            out[i] = executable_path[i];
        } else {
            out[i] = c == '\\' ? ':' : static_cast<char>(c);
        }
    }
    out[i] = '\0';
}

int InitPaths(const char* argv0) {
    int found = FindExecutableNativePath(argv0, ExecutablePathNative, sizeof ExecutablePathNative);
    if (found == -2) return INIT_PATHS_TOO_LONG;
    if (found != 0) return INIT_PATHS_NOT_FOUND;
    std::string engine = EngineFormOf(ExecutablePathNative);
    if (engine.size() > EXECUTABLE_PATH_LIMIT) return INIT_PATHS_TOO_LONG;
    CopyText(ExecutablePath, sizeof ExecutablePath, engine.data(), engine.size());
    // Linux folders that differ only in case are different games, so the instance name keeps the
    // case. Its folder is the one the system reaches: a start through "..", or through a link to
    // the folder, writes the same save files and must find the running instance. A folder that
    // cannot be resolved, or whose resolved path is longer than the records hold, keeps the path
    // as given.
    MakeInstanceName(InstanceNameSource().c_str(), InstanceName);
    // The folder always ends in "\": the native path is absolute, so a "\" is always there.
    CopyText(ExecutableFolder, sizeof ExecutableFolder, ExecutablePath, FolderLength(ExecutablePath));
    const char* slash = strrchr(ExecutablePathNative, '/');
    size_t native_folder = slash != nullptr ? static_cast<size_t>(slash - ExecutablePathNative) + 1 : 0;
    CopyText(GameFolderNative, sizeof GameFolderNative, ExecutablePathNative, native_folder);
    FillUserFolder(AppDataFolder, GetUserDataFolder);
    FillUserFolder(DocumentsFolder, GetUserDocumentsFolder);
    return 0;
}

// ---- program entry ----------------------------------------------------------------------------

namespace {

// Pack data appended to the executable makes a release build that reads its packs from itself.
// The KR_RES record is always linked in, so it is never missing: a size of 0 is a plain
// executable, and no box is shown for it.
void CheckAppendedData() {
    uint32_t bare = FindAppendedData();
    uint32_t length = ReadAppendedTrailer();
    if (bare != 0 && bare != 4 && length != 0 && length != bare && HasAppendedTrailer()) {
        ReleaseMode = 1;
        PacksInExecutable = 1;
    }
}

// Starts the executable again, without arguments. The native path is used: the engine-form
// path is lower-cased, and Linux file names keep their case.
void RestartEngine() {
    const char* argv[] = {ExecutablePathNative, nullptr};
    SpawnReaped(ExecutablePathNative, argv);
}

}  // namespace

int EngineMain(int argc, char** argv) {
    MarkMainThread();
    NamedLock startup_lock;
    if (AcquireNamedLock(STARTUP_LOCK_NAME, &startup_lock) != NAMED_LOCK_TAKEN) return 0;
    int paths = InitPaths(argc > 0 ? argv[0] : nullptr);
    if (paths != 0) {
        ShowMessageBox(TEXT_ERROR_CAPTION, "%s",
                       paths == INIT_PATHS_TOO_LONG ? TEXT_PATH_TOO_LONG : TEXT_NO_EXECUTABLE);
        ReleaseNamedLock(&startup_lock);
        return 0;
    }
    int taken = AcquireNamedLock(InstanceName, &InstanceLock);
    if (taken != NAMED_LOCK_TAKEN) {
        // Another instance runs from this path: it brings its window forward when knocked.
        if (taken == NAMED_LOCK_HELD) KnockOnHolder(InstanceName);
        ReleaseNamedLock(&startup_lock);
        return 0;
    }
    ListenForKnocks(InstanceName, &InstanceLock);
    ReleaseNamedLock(&startup_lock);

    SetCurrentFolder(GameFolderNative);
    CheckAppendedData();
    if (ScreenSaverFlag && RunScreenSaverMode(argc, argv) != 0) {
        ReleaseNamedLock(&InstanceLock);
        return 0;
    }
    // The engine lock lives for the whole process; there is no COM to bring up.
    MessageLoopExitCode = 0;
    if (StartEngine(argc, argv) == 0) RunMessageLoop();
    Shutdown();
    // What the backend still holds (the video system, a main window left by a failed start-up)
    // goes before the lock is given up and before a restart starts the next instance.
    Platform->Shutdown();
    ReleaseNamedLock(&InstanceLock);
    if (RestartRequest) RestartEngine();
    return MessageLoopExitCode;
}

// ---- start-up sequence ------------------------------------------------------------------------

int IsStartOption(const char* arg, const char* option) {
    if (arg == nullptr) return 0;
    size_t i = 0;
    for (; option[i] != '\0'; ++i) {
        char a = arg[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + ('a' - 'A'));
        if (a != option[i]) return 0;
    }
    return arg[i] == '\0' ? 1 : 0;
}

int RefuseOldSystem(uint8_t os_code) {
    // Codes 1 to 19: the Windows 95 family, NT 3.51 and NT 4. 255 (unknown) goes on.
    if (os_code < 1 || os_code > 19) return 0;
    ShowMessageBox(TEXT_ERROR_CAPTION, "%s", TEXT_OLD_SYSTEM);
    return 1;
}

void ChooseBufferSize(int32_t logical_w, int32_t logical_h, int32_t desktop_w, int32_t desktop_h,
                      int32_t* buffer_w, int32_t* buffer_h) {
    if (logical_w > desktop_w || logical_h > desktop_h) {
        *buffer_w = desktop_w / 2;
        *buffer_h = desktop_h / 2;
    } else {
        *buffer_w = logical_w;
        *buffer_h = logical_h;
    }
}

namespace {

// Steps 1 to 7: settings, kernels, environment, keys, one-shot options, packs, compiler.
uint8_t StartDataLayer(int argc, char** argv) {
    CopyStartArguments(argc, argv);
    ReadEngineSettings();
    ReadSaveFolderSetting();
    SelectSpanKernels(AllowSse, AllowSse2);
    ProbeEnvironment();
    if (RefuseOldSystem(OsCode) != 0) return 1;
    if (DeriveDataKeys() != 0) return 1;
    const char* first = argc > 1 ? argv[1] : nullptr;
    if (IsStartOption(first, "/krcfg")) {
        std::string program = std::string(GameFolderNative) + SETTINGS_PROGRAM;
        const char* args[] = {program.c_str(), "/krcfg", nullptr};
        SpawnReaped(program.c_str(), args);
        return 1;
    }
    if (IsStartOption(first, "/info")) {
        ErrorDialogTitle = "License Information";
        ReportEngineError(100000, 1);
        return 1;
    }
    if (RegisterPackFiles() != 0) return 1;
    if (ReleaseMode) {
        CopyText(ProjectFolder, sizeof ProjectFolder, ExecutableFolder, strlen(ExecutableFolder));
    } else if (RunScriptCompiler() != 0) {
        return 1;
    }
    return 0;
}

// Steps 11 and 12: view size, buffer size and the screen buffer.
void SizeMainWindow(WindowContext* main_window, const PlatformDisplayInfo& desktop) {
    DisplayState.viewWidth = main_window->width;
    DisplayState.viewHeight = main_window->height;
    if (ScreenSaverFlag) {
        main_window->width = desktop.width;
        main_window->height = desktop.height;
    }
    ChooseBufferSize(main_window->width, main_window->height, desktop.width, desktop.height,
                     &DisplayState.bufferWidth, &DisplayState.bufferHeight);
    // Failures here are reported as fatal but do not end start-up.
    ResizeScaledFrameBuffer(DisplayState.bufferWidth, DisplayState.bufferHeight);
}

// Steps 10 to 18: window records, configuration, screen buffer, main window, trees.
uint8_t StartWindows() {
    if (CreateWindowContexts() != 0) return 1;
    if (LoadEngineConfig() != 0) return 1;
    // The configuration keeps the main window's size and shown flag until the window record
    // takes them.
    WindowContext* main_window = WindowContextTable[0];
    main_window->width = MainLogicalWidth;
    main_window->height = MainLogicalHeight;
    main_window->shown = static_cast<int8_t>(MainWindowShownFlag);
    PlatformDisplayInfo desktop;
    Platform->GetDisplayInfo(&desktop);
    SizeMainWindow(main_window, desktop);
    SetupWindowContext(main_window, MainWindowTitle);
    WindowStateTable[0] = 1;
    if (CreateEngineWindow(main_window, InstanceName, MainWindowTitle) == 0) {
        ShowMessageBox(TEXT_ERROR_CAPTION, "%s", TEXT_NO_WINDOW);
        return 1;
    }
    ErrorDialogOwner = main_window->hwnd;
    // Screen-saver mode detaches the input method from the main window; Linux has nothing
    // attached to detach.
    BeginTimerPeriod();
    DisplayState.fullScreenBits = desktop.bits_per_pixel;
    CreateMenuBarWindow();
    main_window->rootCg = BuildObjectTrees(main_window->width, main_window->height);
    PublishWindowToCompositor(main_window);
    return 0;
}

void TakeStartTime() {
    LocalDateTime now;
    GetLocalDateTime(&now);
    StartTime = StartTimeRecord{now.year, now.month, now.dayOfWeek, now.day,
                                now.hour, now.minute, now.second, now.millisecond};
}

// Steps 19 to 28: devices, scripts, workers, threads, timers, Direct3D.
uint8_t StartRunningParts() {
    if (SoundEnabled && CreateSoundDevice() != 1) SoundEnabled = 0;
    InitJoysticks();
    FrameTime = 0;
    TakeStartTime();
    if (UseGpuDrawing) WriteSystemReport();
    if (StartScriptSystem() != 0) {
        RequestQuit();
        return 1;
    }
    StartDrawWorkers();
    if (StartSoundSystem() != 0) return 1;
    StartFrameThread();
    uint32_t now = Platform->GetTime();
    for (uint32_t& timer : ScriptTimers) timer = now;
    if (UseGpuDrawing && InitDirect3D() == 1) {
        FilterShaderMode = 0;
        UseBilinearScaling = 1;
        UseGpuDrawing = 0;
        ShowMessageBox("", "%s", TEXT_GPU_FALLBACK);
    }
    return 0;
}

}  // namespace

uint8_t StartEngine(int argc, char** argv) {
    if (StartDataLayer(argc, argv) != 0) return 1;
    InitEngineCore();
    ProbeFolderWritable();
    if (StartWindows() != 0) return 1;
    return StartRunningParts();
}

// ---- core initialisation ----------------------------------------------------------------------

void InitEngineCore() {
    static bool done = false;
    if (done) return;
    done = true;
    SeedMersenneTwister(Platform->GetTime());
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    FillPathCharTable();
    InstallBlendKernels();  // builds the opacity and product tables first
    InstallOpcodeTable(1);  // fills the evaluator's entry table too
    InstallKeyStateTable();
    InstallAssignOperators();
    InitEngineFlagTable();
    InstallCommandHandler(FRAME_RATE_SLOT, CmdFrameRate);
    InstallSoundHandlers();
    InstallOsCommands();
    InstallImageEditCommands();
    InstallMenuHandlers();
    InstallCursorHandlers();
    InstallMovieHandlers();
    InstallWindowCommands();
    CreateMessageTextBuffer();
    BuildFontCatalogue();
    int32_t major = 0, minor = 0;
    char letter = 0;
    GetDirectXVersion(&major, &minor, &letter);
    DirectXVersion = major;
}

void BeginTimerPeriod() {}
void EndTimerPeriod() {}

// ---- quit request -----------------------------------------------------------------------------

void RequestQuit() {
    QuitFlag = 1;
    WindowContext* main_window = WindowContextTable[0];
    if (main_window == nullptr) return;
    main_window->closeMode = 2;  // close without asking
    PostEngineMessage(main_window->hwnd, KR_WM_CLOSE, 0, 0);
}

// ---- shutdown ---------------------------------------------------------------------------------

void EndWithoutWindowSystem() {
    QuitFlag = 1;
    Shutdown();
    Platform->Shutdown();
    ReleaseNamedLock(&InstanceLock);
    // The frames' stack below is abandoned half-way: nothing of it may run again, not even the
    // destructors that an ordinary exit runs.
    std::fflush(nullptr);
    std::_Exit(0);
}

namespace {

// Polls a thread's state byte every millisecond until the thread says it has ended. The frame
// thread may be waiting for a window or presentation call meanwhile: they are served here.
void WaitForThreadEnd(volatile uint8_t* state) {
    EnterEngineLock();
    uint8_t seen = *state;  // the thread writes its state under the lock
    LeaveEngineLock();
    if (seen != 0) return;  // never started (255) or already ended (1)
    do {
        EnterEngineLock();
        seen = *state;
        LeaveEngineLock();
        ServeMainThreadCalls();
        Platform->Sleep(1);
    } while (seen == 0);
}

}  // namespace

void Shutdown() {
    StopSoundThread();
    WaitForThreadEnd(&SoundThreadState);
    WaitForThreadEnd(&FrameThreadState);
    JoinFrameThread();
    // No thread waits for the main thread from here on; a late call from one is refused.
    StopServingMainThreadCalls();
    QuitFlag = 1;
    StopDrawWorkers();
    // Also after a fall-back to CPU drawing: the device may still be alive then.
    ReleaseDirect3D();
    ReleaseDirectShowMovie();
    CloseMciMovie();
    ReleaseSoundDevice();
    DestroyMenuHandles();
    if (DisplayState.fullScreen && EnterWindowedMode() == 0) {
        DisplayState.fullScreen = 0;
        DisplayState.maximized = 0;
    }
    Platform->ShowCursor(1);
    EndTimerPeriod();
    ReleaseGlyphCanvases();
    ReleaseSaveSlots();
    ReleaseFlashHost();
}
