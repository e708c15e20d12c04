// The main thread's message loop, the frame step RunFrame, the frame pacer with its frame
// skipping, the frame-rate command, the optional frame thread and the script timers with their
// pause while the main window is inactive.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine_messages.h"

extern uint64_t FrameCounter;        // +1 before every pass of the script scheduler
extern uint64_t FrameStepCount;      // +1 at the start of every RunFrame call
extern int32_t FramesPerSecond;      // target rate, default 60; rates below 1 pace as 1
extern int32_t FrameSkipAllowed;     // bit 0 set: late frames may skip drawing (default 1)
extern uint32_t PacerPhase;          // 16.16 ms accumulator; low 16 bits carry the fraction
extern uint32_t PacerBaseTime;       // ms; the next frame's due time is measured from here
extern uint32_t FrameTime;           // ms; the current frame's time stamp as the pacer left it
extern uint8_t SkipDrawing;          // this frame skips composition and presentation
extern uint8_t NextSkipDrawing;      // the pacer's verdict for the next frame
extern uint8_t MainWindowShown;      // set by the first frame that reaches the show step
extern volatile int32_t SchedulerRerun;    // 1: run the scheduler again in this frame
extern volatile uint8_t RepaintCountdown;  // non-zero: the next frame repaints every window
extern uint32_t ScriptTimers[4];     // start stamps, ms
extern uint8_t ScriptTimerRunning[4];  // default 1
// Read by the sound thread's focus rule while the script and frame threads write them: atomic.
extern std::atomic<uint8_t> RunWhileInactive;  // default 1: scripts run while the main window is inactive
extern std::atomic<uint8_t> TimersPaused;      // the inactive pause is in progress
extern uint32_t PauseStartTime;      // ms when the pause began
extern int32_t MessageLoopExitCode;  // the code carried by the quit message

// The frame lock serialises the frames with the main thread's handling of window messages
// (repaints, resizes and moves change the presentation and the scaled frame buffer that a frame
// uses). The frame thread holds it for each frame except while the pacer sleeps; the main thread
// takes it around the messages of one pump and, while it waits, serves the calls a frame hands
// to it. A waiting main thread goes before the next frame.
void EnterFrameLock();
void LeaveFrameLock();
// Sleeps ms; a thread that holds the frame lock lets it go for the sleep.
void SleepOutsideFrameLock(uint32_t ms);

// The message loop between start-up and shutdown; returns when the quit message arrives.
void RunMessageLoop();
// Moves pending events into the queue and handles every queued message, under the frame lock.
// Clears MessageLoopRunning and stores the exit code when the quit message comes. Does nothing
// off the main thread: the frame thread owns no window.
void PumpMessages();

// One frame. 0: go on; non-zero: the engine is to quit (the caller calls RequestQuit).
uint8_t RunFrame();
// Paces to the frame rate; returns the skip verdict for the next frame (0 or 1).
uint8_t PaceFrame();
void SetFrameRate(int32_t frames_per_second);
// Resets the pacer's clock after a load, so the load's time counts as no lag.
void ResyncFrameClock();
// Command slot of the frame-rate command.
enum : int32_t { FRAME_RATE_SLOT = 23 };
// Command slot 23: argument 1 the frame rate, argument 2 FrameSkipAllowed. 0, or -1 when the
// arguments cannot be decoded.
int CmdFrameRate();

// Starts the frame thread when the configuration asks for one.
void StartFrameThread();
// Waits for the ended frame thread's system thread (after its state byte says it ended).
void JoinFrameThread();
// Runs frames until one reports the quit request, then requests the quit.
void RunFramesUntilQuit();

// The inactive pause of the script timers: once per frame and every turn of the inactive wait.
void UpdateInactivePause();
void BeginTimerPause();
void EndTimerPause();
