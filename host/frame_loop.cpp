// The message loop, the frame step, the frame pacer, the frame thread and the script timers.
//
// Divisions: globals; the frame lock; the message loop; the frame step; the pacer; the
// frame-rate command; the frame thread; the inactive pause of the script timers.
#include "host/frame_loop.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/errors.h"
#include "core/object_tree.h"
#include "draw/compositor.h"
#include "draw/presentation.h"
#include "host/display_modes.h"
#include "host/input.h"
#include "host/menus.h"
#include "host/startup.h"
#include "host/window_proc.h"
#include "host/windows.h"
#include "image/cg_image.h"
#include "media/movie.h"
#include "platform/main_thread.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "platform/posix/engine_lock.h"
#include "script/decode_args.h"
#include "script/engine_config.h"
#include "script/scheduler.h"
#include "window_context.h"

uint64_t FrameCounter;
uint64_t FrameStepCount;
int32_t FramesPerSecond = 60;
int32_t FrameSkipAllowed = 1;
uint32_t PacerPhase;
uint32_t PacerBaseTime;
uint32_t FrameTime;
uint8_t SkipDrawing;
uint8_t NextSkipDrawing;
uint8_t MainWindowShown;
volatile int32_t SchedulerRerun;
volatile uint8_t RepaintCountdown;
uint32_t ScriptTimers[4];
uint8_t ScriptTimerRunning[4] = {1, 1, 1, 1};
std::atomic<uint8_t> RunWhileInactive{1};
std::atomic<uint8_t> TimersPaused{0};
uint32_t PauseStartTime;
int32_t MessageLoopExitCode;

namespace {
std::thread frame_thread;
}  // namespace

// ---- frame lock -------------------------------------------------------------------------------

namespace {

std::mutex frame_lock_guard;                // guards the four values below
std::condition_variable frame_lock_freed;   // the frame thread waits on it for its turn
bool frame_lock_held = false;
std::thread::id frame_lock_owner;
int32_t main_thread_waiting = 0;            // the main thread wants the lock: the frames yield

}  // namespace

// The main thread serves the frame thread's platform calls while it waits: a frame that holds
// the lock may be waiting for one of them (a present, a box).
void EnterFrameLock() {
    std::unique_lock<std::mutex> hold(frame_lock_guard);
    if (IsMainThread()) {
        main_thread_waiting += 1;
        while (frame_lock_held) {
            hold.unlock();
            WaitForMainThreadCalls(1);
            hold.lock();
        }
        main_thread_waiting -= 1;
    } else {
        frame_lock_freed.wait(hold, [] { return !frame_lock_held && main_thread_waiting == 0; });
    }
    frame_lock_held = true;
    frame_lock_owner = std::this_thread::get_id();
}

void LeaveFrameLock() {
    std::lock_guard<std::mutex> hold(frame_lock_guard);
    frame_lock_held = false;
    frame_lock_owner = std::thread::id();
    frame_lock_freed.notify_all();
}

void SleepOutsideFrameLock(uint32_t ms) {
    bool owned;
    {
        std::lock_guard<std::mutex> hold(frame_lock_guard);
        owned = frame_lock_held && frame_lock_owner == std::this_thread::get_id();
    }
    if (owned) LeaveFrameLock();
    Platform->Sleep(ms);
    if (owned) EnterFrameLock();
}

// ---- message loop -----------------------------------------------------------------------------

// The frame thread owns no window: only the main thread handles messages, and it does so under
// the frame lock, so a repaint, a resize or a move never meets a frame halfway.
void PumpMessages() {
    if (!IsMainThread()) return;
    ServeMainThreadCalls();  // window and presentation calls of the frame thread
    Platform->PumpEvents();
    bool knocked = TakeKnocks(&InstanceLock) != 0;
    EngineMessage message;
    if (!knocked && !PeekEngineMessage(&message, 0)) return;
    EnterFrameLock();
    if (knocked) BringMainWindowForward();
    while (PeekEngineMessage(&message, 1)) {
        if (message.kind == KR_WM_QUIT) {
            MessageLoopRunning = 0;
            MessageLoopExitCode = static_cast<int32_t>(message.a);
            break;
        }
        HandleEngineMessage(message);
    }
    LeaveFrameLock();
}

// A frame runs only when the queue is empty, so every message that arrived during a frame is
// handled before the next one.
void RunMessageLoop() {
    PumpMessages();
    bool quit_requested = false;
    while (MessageLoopRunning) {
        if (QuitFlag) {
            // A fatal report made outside a frame (late in start-up, or while a message was
            // handled) sets the flag with no frame left to ask for the close: ask once here, or
            // the hidden process would wait for a quit message forever. A frame thread asks by
            // itself when its next frame sees the flag.
            if (FrameThreadMode != 1 && !quit_requested) RequestQuit();
            quit_requested = true;
            Platform->Sleep(1);
        } else {
            // The snapshot reads window and display values that the frames write.
            EnterFrameLock();
            PollInput();
            LeaveFrameLock();
            if (FrameThreadMode == 1) {
                WaitForMainThreadCalls(1);  // serves the frame thread's calls as they come
            } else if (RunFrame() != 0) {
                RequestQuit();
                quit_requested = true;
            }
        }
        PumpMessages();
    }
}

// ---- frame step -------------------------------------------------------------------------------

namespace {

// Runs the scheduler, again while a thread start asks for a re-run. 1 when the quit flag is
// set by the end of a pass.
uint8_t RunSchedulerPasses() {
    do {
        SchedulerRerun = 0;
        FrameCounter += 1;
        int result = RunScriptThreads(ThreadTreeRoot);
        QuitFlag = static_cast<uint8_t>(QuitFlag | static_cast<uint8_t>(result));
        if (QuitFlag != 0) return 1;
    } while (SchedulerRerun != 0);
    return 0;
}

TreeNode* FirstCgFolder() { return CgTreeRoot != nullptr ? CgTreeRoot->firstChild : nullptr; }

bool DrawingThisFrame() { return SkipDrawing == 0 && MovieBlocksDrawing() == 0; }

void ShowMainWindowOnce() {
    if (MainWindowShown) return;
    MainWindowShown = 1;
    WindowContext* main_window = WindowContextTable[0];
    if (main_window != nullptr && main_window->shown == 1) ShowEngineWindow(main_window);
}

}  // namespace

uint8_t RunFrame() {
    FrameStepCount += 1;
    if (CloseConfirmationOpen) return 0;
    if (QuitFlag) return 1;
    if (RepaintCountdown != 0) {
        RepaintCountdown = static_cast<uint8_t>(RepaintCountdown - 1);
        RepaintAllWindows();
    }
    StepSizeIgnoreCountdown();
    ProcessInput();
    if (RunSchedulerPasses() != 0) return 1;  // nothing is drawn after a quit request
    ApplyPendingVisibility(FirstCgFolder());
    bool drawing = DrawingThisFrame();
    if (drawing) {
        for (int i = 0; i < 4; ++i) {
            if (ComposeWindow(i) != 0) return 1;
        }
    }
    ShowMainWindowOnce();
    NextSkipDrawing = PaceFrame();
    UpdateFullScreenMenuBar();
    if (drawing) {
        for (int i = 0; i < 4; ++i) {
            if (PresentWindow(i) != 0) return 1;
        }
        ResetDirtyBounds(FirstCgFolder());
    } else {
        PresentMoviePicture();  // the movie covers the picture while it blocks drawing
    }
    ShowPendingPopupMenu();
    SkipDrawing = NextSkipDrawing;
    return QuitFlag;
}

// ---- pacer ------------------------------------------------------------------------------------

// All times are u32 milliseconds; differences wrap modulo 2^32, so a base in the future reads as
// a lag of 250 ms or more and the frame counts as on time.
uint8_t PaceFrame() {
    uint32_t rate = FramesPerSecond < 1 ? 1u : static_cast<uint32_t>(FramesPerSecond);
    uint32_t period = 65536000u / rate;  // 16.16 ms
    PacerPhase = (PacerPhase & 0xFFFFu) + period;
    uint32_t p = PacerPhase >> 16;
    uint32_t now = Platform->GetTime();
    uint32_t lag = now - PacerBaseTime;
    if (lag < p) {
        FrameTime = now;
        SleepOutsideFrameLock(p - lag);
        PacerBaseTime += p;
        FrameTime = Platform->GetTime();
        return 0;
    }
    uint32_t late = lag - p;
    if (late >= 250) late = 0;  // a long stall (or a base in the future) is not caught up
    uint8_t verdict = (static_cast<uint64_t>(late) >= 3ull * p && (FrameSkipAllowed & 1)) ? 1 : 0;
    // The next frame is measured from now plus the lateness, so a late frame is not followed
    // by a burst of frames that try to catch up.
    PacerBaseTime = now + late;
    FrameTime = PacerBaseTime;
    return verdict;
}

void SetFrameRate(int32_t frames_per_second) { FramesPerSecond = frames_per_second; }

void ResyncFrameClock() { PacerBaseTime = Platform->GetTime(); }

// ---- frame-rate command -----------------------------------------------------------------------

int CmdFrameRate() {
    if (DecodeArguments(FRAME_RATE_SLOT) != 0) return -1;
    if (const DecodedArgument* rate = GivenArgument(0)) {
        SetFrameRate(static_cast<int32_t>(rate->value));  // low 32 bits
    }
    if (const DecodedArgument* skip = GivenArgument(1)) {
        FrameSkipAllowed = static_cast<int32_t>(skip->value);
    }
    return 0;
}

// ---- frame thread -----------------------------------------------------------------------------

void RunFramesUntilQuit() {
    EnterFrameLock();
    while (RunFrame() == 0) {
        // The window messages that wait for the lock are handled between two frames.
        LeaveFrameLock();
        EnterFrameLock();
    }
    RequestQuit();
    LeaveFrameLock();
}

namespace {
void FrameThreadProc() {
    RunFramesUntilQuit();
    EnterEngineLock();
    FrameThreadState = 1;
    LeaveEngineLock();
}
}  // namespace

// The running state is set before the thread starts rather than by the thread itself, so a
// shutdown that comes before the thread's first instruction still waits for it.
void StartFrameThread() {
    if (FrameThreadMode != 1) return;
    EnterEngineLock();
    FrameThreadState = 0;
    LeaveEngineLock();
    frame_thread = std::thread(FrameThreadProc);
}

void JoinFrameThread() {
    if (frame_thread.joinable()) frame_thread.join();
}

// ---- inactive pause ---------------------------------------------------------------------------

void UpdateInactivePause() {
    if (RunWhileInactive) {
        TimersPaused = 0;
        return;
    }
    WindowContext* main_window = WindowContextTable[0];
    uint8_t active = main_window != nullptr ? main_window->active : 1;
    if (!active && TimersPaused == 0) {
        BeginTimerPause();
    } else if (active && TimersPaused == 1) {
        EndTimerPause();
    }
}

void BeginTimerPause() {
    TimersPaused = 1;
    PauseStartTime = Platform->GetTime();
}

void EndTimerPause() {
    uint32_t away = Platform->GetTime() - PauseStartTime;
    for (int i = 0; i < 4; ++i) {
        if (ScriptTimerRunning[i]) ScriptTimers[i] += away;
    }
    TimersPaused = 0;
    PauseStartTime = 0;
}
