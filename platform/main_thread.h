// Calls that must run on the main thread, made from any thread.
//
// Windows, presentation, the cursor and boxes belong to the main thread (SDL's video calls are
// not safe from others). A thread that runs frames hands such calls to the main thread and
// waits for them to finish, so whatever it passes (a picture, a text) stays valid for the call.
// The main thread runs the handed-over calls whenever it pumps or waits. Once it stops serving
// (shutdown, after the frame thread has ended), a call from another thread is refused at once
// rather than waiting for a pump that never comes.
//
// InstallPlatform routes the table's window, presentation, cursor, input and box operations
// through RunOnMainThread; the clock and Sleep stay direct.
#pragma once

#include <cstdint>

// Records the calling thread as the main thread and starts serving calls from other threads.
// Called by InstallPlatform and again at the program entry of every run.
void MarkMainThread();

// 1 on the thread MarkMainThread recorded, else 0.
int32_t IsMainThread();

// Runs fn(arg) on the main thread. On the main thread it is a plain call; from another thread
// the call is queued and the caller waits until the main thread has run it. Returns 0 when fn
// ran, -1 when it was refused (the main thread no longer serves, or none was recorded); fn has
// not run then.
int32_t RunOnMainThread(void (*fn)(void* arg), void* arg);

// Main thread only: runs every queued call, including those queued while it runs them.
void ServeMainThreadCalls();

// Main thread only: serves queued calls, and waits for one up to ms real milliseconds when none
// is queued. Returns as soon as it has served one. In place of a blind sleep in a loop that
// waits for another thread.
void WaitForMainThreadCalls(uint32_t ms);

// Main thread only: refuses the queued calls and every later call from another thread until the
// next MarkMainThread. The main thread's own calls still run.
void StopServingMainThreadCalls();
