// The frame-rate command run from a script: each argument changes its setting only when given.
#include "host/frame_loop.h"
#include "script/command_table.h"
#include "tests/script/thread_fixture.h"

// Each test gets the frame-rate command in its slot and both settings at 60 frames and skip 1, and
// gets them put back after, so later tests start from the same values.
class FrameRateCommandTest : public ThreadGameTest {
protected:
    void SetUp() override {
        ThreadGameTest::SetUp();
        InstallCommandHandler(FRAME_RATE_SLOT, CmdFrameRate);
        FramesPerSecond = 60;
        FrameSkipAllowed = 1;
    }
    void TearDown() override {
        FramesPerSecond = 60;
        FrameSkipAllowed = 1;
        ThreadGameTest::TearDown();
    }
};

TEST_F(FrameRateCommandTest, ChangesOnlyTheGivenSettings) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    s.Add(FRAME_RATE_SLOT, {IntArg(0, 30)});
    Wait(s, 1);
    s.Add(FRAME_RATE_SLOT, {IntArg(1, 2)});
    Wait(s, 1);
    s.Add(FRAME_RATE_SLOT, {IntArg(0, 24), IntArg(1, 3)});
    Quit(s);
    Start();

    Pass();
    EXPECT_EQ(FramesPerSecond, 30);
    EXPECT_EQ(FrameSkipAllowed, 1);
    // The second command follows a one-frame wait, so further passes run, at most four, until the
    // skip setting leaves 1. Frames per second must still be 30, since only argument 1 was given.
    for (int i = 0; i < 4 && FrameSkipAllowed == 1; i++) Pass();
    EXPECT_EQ(FramesPerSecond, 30);
    EXPECT_EQ(FrameSkipAllowed, 2);
    RunUntilQuit();
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(FramesPerSecond, 24);
    EXPECT_EQ(FrameSkipAllowed, 3);
}
