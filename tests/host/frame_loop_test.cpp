// The frame pacer, the frame step's early exits and scheduler re-runs, and the inactive pause of
// the script timers, on the headless backend's virtual clock.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "host/frame_loop.h"
#include "platform/headless/headless.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "script/scheduler.h"
#include "window_context.h"

namespace {

// Near the wrap, so every difference the pacer takes crosses it sooner or later.
constexpr uint32_t START_TIME = 0xFFFFFF00u;

class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        InstallPlatform(HeadlessPlatformOps());
        HeadlessSetTime(START_TIME);
        FramesPerSecond = 60;
        FrameSkipAllowed = 1;
        PacerPhase = 0;
        PacerBaseTime = START_TIME;
        FrameTime = 0;
        QuitFlag = 0;
        CloseConfirmationOpen = 0;
        TestScriptPass = nullptr;
        FrameCounter = 0;
        FrameStepCount = 0;
        MainWindowShown = 0;
        SkipDrawing = 0;
        NextSkipDrawing = 0;
    }
    void TearDown() override {
        TestScriptPass = nullptr;
        QuitFlag = 0;
        WindowContextTable[0] = nullptr;
        ClearEngineMessages();
    }
};

TEST_F(FrameLoopTest, InstantFramesSleepThePeriodOfEachFrame) {
    struct Row {
        int32_t fps;
        uint32_t periods[9];
    };
    const Row rows[] = {
        {60, {16, 17, 16, 17, 17, 16, 17, 17, 16}},
        {30, {33, 33, 33, 34, 33, 33, 34, 33, 33}},
        {1, {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fps);
        SetFrameRate(row.fps);
        PacerPhase = 0;
        PacerBaseTime = Platform->GetTime();
        for (uint32_t expected : row.periods) {
            uint32_t before = Platform->GetTime();
            EXPECT_EQ(PaceFrame(), 0);
            uint32_t now = Platform->GetTime();
            EXPECT_EQ(now - before, expected);
            EXPECT_EQ(PacerBaseTime, now);
            EXPECT_EQ(FrameTime, now);
        }
    }
}

TEST_F(FrameLoopTest, SlowFramesSleepOnlyTheRestOfThePeriod) {
    PacerBaseTime = Platform->GetTime();
    HeadlessAdvanceTime(10);  // the frame's own work took 10 ms of its 16
    PaceFrame();
    EXPECT_EQ(Platform->GetTime(), START_TIME + 16);
    EXPECT_EQ(PacerBaseTime, START_TIME + 16);
}

// Lateness is measured past the frame's period P (16 ms from a zero phase at 60 fps); three
// periods (48 ms) of lateness skip the next frame's drawing, 250 ms or more count as none.
TEST_F(FrameLoopTest, LateFramesSkipDrawingOnlyWithinTheLimits) {
    struct Row {
        uint32_t late;
        int32_t skip_allowed;
        uint8_t verdict;
        uint32_t counted_late;
    };
    const Row rows[] = {
        {60, 1, 1, 60}, {40, 1, 0, 40}, {48, 1, 1, 48}, {47, 1, 0, 47},
        {249, 1, 1, 249}, {250, 1, 0, 0}, {300, 1, 0, 0}, {60, 2, 0, 60}, {60, 3, 1, 60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.late);
        FrameSkipAllowed = row.skip_allowed;
        PacerPhase = 0;
        uint32_t now = Platform->GetTime();
        PacerBaseTime = now - (16 + row.late);
        EXPECT_EQ(PaceFrame(), row.verdict);
        EXPECT_EQ(Platform->GetTime(), now);  // no sleep
        EXPECT_EQ(PacerBaseTime, now + row.counted_late);
        EXPECT_EQ(FrameTime, now + row.counted_late);
        HeadlessAdvanceTime(1000);
    }
}

TEST_F(FrameLoopTest, BaseInTheFutureCountsAsOnTime) {
    uint32_t now = Platform->GetTime();
    PacerBaseTime = now + 100;
    EXPECT_EQ(PaceFrame(), 0);
    EXPECT_EQ(Platform->GetTime(), now);
    EXPECT_EQ(PacerBaseTime, now);
    EXPECT_EQ(FrameTime, now);
}

TEST_F(FrameLoopTest, ResyncMakesTheLoadTimeNoLag) {
    HeadlessAdvanceTime(500);  // a long image load
    ResyncFrameClock();
    EXPECT_EQ(PaceFrame(), 0);
    EXPECT_EQ(PacerBaseTime, START_TIME + 500 + 16);
}

TEST_F(FrameLoopTest, ThreadStartReRunsTheSchedulerInTheSameFrame) {
    static int passes;
    passes = 0;
    TestScriptPass = [] {
        if (++passes == 1) SchedulerRerun = 1;
        return 0;
    };
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(FrameCounter, 2u);
    EXPECT_EQ(FrameStepCount, 1u);
    EXPECT_EQ(MainWindowShown, 1);
}

TEST_F(FrameLoopTest, QuitDuringTheSchedulerEndsTheFrameBeforeDrawingOrPacing) {
    TestScriptPass = [] {
        ReportEngineError(100010, 1);  // a fatal report sets QuitFlag
        return 0;
    };
    uint32_t now = Platform->GetTime();
    EXPECT_EQ(RunFrame(), 1);
    EXPECT_EQ(QuitFlag, 1);
    EXPECT_EQ(MainWindowShown, 0);
    EXPECT_EQ(Platform->GetTime(), now);
    ResetErrorReporting();
}

TEST_F(FrameLoopTest, EarlyExitsStillCountTheStep) {
    CloseConfirmationOpen = 1;
    EXPECT_EQ(RunFrame(), 0);
    CloseConfirmationOpen = 0;
    QuitFlag = 1;
    EXPECT_EQ(RunFrame(), 1);
    EXPECT_EQ(FrameStepCount, 2u);
    EXPECT_EQ(FrameCounter, 0u);
}

TEST_F(FrameLoopTest, SkipVerdictReachesTheNextFrame) {
    PacerBaseTime = Platform->GetTime() - 100;  // this frame is 84 ms late
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_EQ(SkipDrawing, 1);
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_EQ(SkipDrawing, 0);
}

TEST_F(FrameLoopTest, InactivePauseAddsTheTimeAwayToRunningTimers) {
    WindowContext main_window{};
    main_window.active = 1;
    WindowContextTable[0] = &main_window;
    const uint32_t stamps[4] = {100, 200, 300, 400};
    for (int i = 0; i < 4; ++i) ScriptTimers[i] = stamps[i];
    ScriptTimerRunning[1] = 0;
    RunWhileInactive = 0;

    main_window.active = 0;
    UpdateInactivePause();
    EXPECT_EQ(TimersPaused, 1);
    HeadlessAdvanceTime(5000);
    UpdateInactivePause();  // still away: nothing changes
    main_window.active = 1;
    UpdateInactivePause();
    EXPECT_EQ(TimersPaused, 0);
    EXPECT_EQ(ScriptTimers[0], 5100u);
    EXPECT_EQ(ScriptTimers[1], 200u);  // a stopped timer is left alone
    EXPECT_EQ(ScriptTimers[2], 5300u);
    EXPECT_EQ(ScriptTimers[3], 5400u);

    // Running while inactive: the pause is dropped and no timer moves.
    main_window.active = 0;
    UpdateInactivePause();
    RunWhileInactive = 1;
    HeadlessAdvanceTime(700);
    UpdateInactivePause();
    EXPECT_EQ(TimersPaused, 0);
    EXPECT_EQ(ScriptTimers[0], 5100u);
    ScriptTimerRunning[1] = 1;
}

}  // namespace
