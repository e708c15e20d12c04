// The engine message queue: one thread-safe FIFO of EngineMessage records that every backend
// fills from its native events and that any thread may post into (close requests, movie ends).
// The main thread takes messages out in the message loop.
#pragma once

#include "engine_messages.h"

// Appends a message. Safe from any thread.
void PostEngineMessage(uint32_t window, uint32_t kind, int64_t a, int64_t b);
// Looks at (remove = 0) or takes (remove = 1) the oldest message; returns 1 when there was one.
int PeekEngineMessage(EngineMessage* out, int remove);
// Drops every queued message (start of a test, shutdown).
void ClearEngineMessages();
