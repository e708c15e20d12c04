// Shared fixture of the menu, cursor and tray tests: the headless backend with a created main
// window, the menu and CG trees, a command list with the menu, cursor and tray commands, test
// variables, and an error-message table whose texts start with "#<id>" and show their values.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/object_tree.h"
#include "core/pack_files.h"
#include "cg_image.h"
#include "draw/presentation.h"
#include "host/cursor.h"
#include "host/display_modes.h"
#include "host/display_state.h"
#include "host/frame_loop.h"
#include "host/input.h"
#include "host/menus.h"
#include "host/settings.h"
#include "host/window_proc.h"
#include "host/windows.h"
#include "platform/headless/headless.h"
#include "platform/message_queue.h"
#include "script/command_table.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/evaluator.h"
#include "script/variables.h"
#include "tests/support/command_runner.h"
#include "tests/support/error_message_writer.h"
#include "tests/support/expr_asm.h"
#include "tests/support/kbn_writer.h"

enum : int32_t { INT_VAR = RUNNER_INT_VAR, STR_VAR = RUNNER_STR_VAR, REAL_VAR = RUNNER_REAL_VAR };

// Parameter id of argument n.
inline uint8_t P(int n) { return static_cast<uint8_t>(n - 1); }
inline KbnArg Int(int n, int64_t value, uint8_t op = 0) { return IntArg(P(n), value, op); }
inline KbnArg Text(int n, const std::string& text) { return TextArg(P(n), text); }
// Argument n as a reference to element 0 of a one-element variable.
inline KbnArg Out(int n, int32_t var) { return IntArg(P(n), ExprAsm().Ref(var).Sub(var).Int(0).End().bytes); }

class MenuTest : public ::testing::Test {
protected:
    CommandRunner runner;
    WindowContext* main_ = nullptr;
    const PlatformOps* backend_ = HeadlessPlatformOps();  // a fixture of the SDL tests sets its own

    void SetUp() override {
        HeadlessReset();
        InstallPlatform(backend_);
        ClearReports();
        InstallMenuHandlers();
        InstallCursorHandlers();
        ASSERT_TRUE(BeginCommandRun(&runner));
        ASSERT_NE(BuildObjectTrees(64, 48), nullptr);
        std::snprintf(CurrentCgFolder, sizeof CurrentCgFolder, "W0");
        CurrentMenuFolder[0] = '\0';

        ResetEngineSettings();
        ResetInputState();
        InstallKeyStateTable();
        ResetCursorState();
        DisplayState = DisplayStateRecord{};
        WindowNotices = WindowNoticesRecord{};
        PictureOffset = PictureOffsetRecord{};
        PopupMenuRequest = PopupMenuRequestRecord{};
        MenuCommandId = 0;
        CreateWindowContexts();
        main_ = WindowContextTable[0];
        main_->width = 640;
        main_->height = 480;
        DisplayState.viewWidth = DisplayState.bufferWidth = 640;
        DisplayState.viewHeight = DisplayState.bufferHeight = 480;
        SetupWindowContext(main_, "t");
        ASSERT_EQ(CreateEngineWindow(main_, "c", "t"), 1);
        Platform->PlaceWindow(main_->hwnd, 100, 50, 640, 480);
        Deliver();
        ClearReports();
    }
    void TearDown() override {
        DestroyMenuHandles();
        ReleaseScaledFrameBuffer();
        ClearEngineMessages();
        FreeObjectTrees();
        EndCommandRun();
        ResetCursorState();
        ResetErrorReporting();
        QuitFlag = 0;
        if (backend_ != HeadlessPlatformOps()) Platform->Shutdown();
    }

    static const std::vector<uint8_t>& Messages() {
        static const std::vector<uint8_t> file = [] {
            std::vector<ErrorMessageEntry> m;
            for (uint32_t id : {100010u, 100230u, 100240u, 100260u, 101140u, 101250u}) {
                m.push_back({id, "#" + std::to_string(id) + " %s %s"});
            }
            return WriteErrorMessageFile(m);
        }();
        return file;
    }
    static void ClearReports() {
        ResetErrorReporting();
        ParseErrorMessageFile(Messages().data(), Messages().size());
        ErrorReportText[0] = 0;
        QuitFlag = 0;
    }
    static int32_t ReportedId() {
        const char* hash = std::strchr(ErrorReportText, '#');
        return hash != nullptr ? std::atoi(hash + 1) : 0;
    }

    // Runs one instruction of the given command slot through its handler.
    int Run(uint8_t command, std::vector<KbnArg> args) {
        return RunCommandInstruction(&runner, command, std::move(args));
    }
    // Defines a menu item with text, key and command id.
    void Item(const std::string& path, const std::string& text, int64_t key, int64_t id = 0) {
        ASSERT_EQ(Run(DEFINE_MENU_ITEM_SLOT, {Text(1, path), Text(2, text), Int(3, key), Int(7, id)}), 0);
    }
    // Delivers what the backend and the engine posted to the window procedure.
    static void Deliver() {
        Platform->PumpEvents();
        EngineMessage m;
        while (PeekEngineMessage(&m, 1)) HandleEngineMessage(m);
    }
};
