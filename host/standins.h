// Stand-ins for the steps of start-up, the frame and shutdown that belong to subsystems not
// built yet. Each definition lives in a file named standin_<topic>.cpp in the folder of the
// subsystem that will own it, and says so in its first comment. When a subsystem lands, its
// real header replaces the matching block here and its stand-in file goes away.
//
// Every stand-in that takes part in the order of start-up or shutdown notes its name in the
// stand-in call log, so tests can check that order.
#pragma once

#include <cstdint>
#include <string>

#include "engine_messages.h"
#include "tree_node.h"
#include "script/mersenne_twister.h"
#include "script/scheduler.h"

struct ScriptThread;

// --- call log (host/standin_log.cpp) ----------------------------------------------------------
void StandinLog(const char* step);
// The logged steps in order, separated by single spaces.
std::string StandinCallLog();
void ClearStandinCallLog();

// --- data files (core/standin_host_data.cpp); the compiler hand-over is real: host/script_compiler.h
#include "host/script_compiler.h"
void InstallDefaultExtensions();

// --- screen-saver modes: real (host/screen_saver.h) ---------------------------------------------
#include "host/screen_saver.h"

// --- engine windows and the window procedure: real (host/windows.h, host/window_proc.h) -------
#include "host/window_proc.h"
#include "host/windows.h"

// --- menus: real (host/menus.h) ---------------------------------------------------------------
#include "host/menus.h"

// --- cursor and tray icon: real (host/cursor.h) -------------------------------------------------
#include "host/cursor.h"

// --- display modes and monitors: real (host/display_modes.h); the sizing: host/display_state.h -
#include "host/display_modes.h"
#include "host/display_state.h"

// --- input: real (host/input.h) ----------------------------------------------------------------
#include "host/input.h"

// --- script engine: real ------------------------------------------------------------------------
// The scheduler (RunScriptThreads and its test hook StandinScriptPass), the random generator and
// the save slots are real: script/scheduler.h, script/mersenne_twister.h and script/save_data.h.
#include "script/save_data.h"

// --- drawing: real (draw/presentation.h, draw/gpu_context.h) ------------------------------------
#include "draw/gpu_context.h"
#include "draw/presentation.h"

// --- message text and fonts: real (text/message_text.h, text/font_slots.h) ----------------------
#include "text/font_slots.h"
#include "text/message_text.h"

// --- movie and Flash: real (media/movie.h) ---------------------------------------------------------
// The sound system's start-up and shutdown calls are in media/sound_system.h.
#include "media/movie.h"
