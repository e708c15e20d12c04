// The headless backend: virtual clock, scripted events, present capture, scripted boxes.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/headless/headless.h"
#include "platform/message_queue.h"

namespace {

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        InstallPlatform(HeadlessPlatformOps());
        // The virtual clock starts 0x1000 ticks below 2^32, so the clock and event tests cross the
        // 32-bit wrap.
        HeadlessSetTime(0xFFFFF000u);
    }
    // Resetting again after each test keeps windows, queued events and box answers from reaching
    // the next test.
    void TearDown() override { HeadlessReset(); }

    uint32_t MakeWindow(int32_t w, int32_t h) {
        PlatformWindowDesc desc = {"test", 100, 50, w, h, KR_WINDOW_BORDER};
        return Platform->CreateWindow(&desc);
    }
};

TEST_F(HeadlessTest, ClockWrapsAndMovesOnlyWhenMoved) {
    uint32_t start = Platform->GetTime();
    EXPECT_EQ(Platform->GetTime(), start);  // no real time passes
    Platform->Sleep(0x1000);
    // Sleep only moves the virtual clock: 0xFFFFF000 + 0x1000 wraps to exactly 0.
    EXPECT_EQ(Platform->GetTime(), 0u);
    HeadlessAdvanceTime(5);
    // Unsigned subtraction makes 5 - 0xFFFFF000 come out as 0x1005 modulo 2^32.
    EXPECT_EQ(Platform->GetTime() - start, 0x1005u);  // differences survive the wrap
}

TEST_F(HeadlessTest, QueuedEventsArriveInOrderAndTimedOnesWaitAcrossTheWrap) {
    HeadlessQueueEvent({1, KR_WM_KEYDOWN, 0x41, 0});
    // 0x10 is numerically below the current time, yet it must count as later, so the due-time
    // comparison has to allow for the wrap.
    HeadlessQueueEventAt(0x00000010u, {1, KR_WM_CLOSE, 0, 0});  // due after the wrap
    HeadlessQueueEvent({1, KR_WM_KEYUP, 0x41, 0});
    HeadlessQueueEventAt(0xFFFFF000u, {1, KR_WM_ACTIVATE, 1, 0});  // due now

    Platform->PumpEvents();
    // The untimed events keep their queue order; the CLOSE queued second is held back.
    const uint32_t expected[] = {KR_WM_KEYDOWN, KR_WM_KEYUP, KR_WM_ACTIVATE};
    EngineMessage m;
    for (uint32_t kind : expected) {
        ASSERT_EQ(PeekEngineMessage(&m, 1), 1);
        EXPECT_EQ(m.kind, kind);
    }
    EXPECT_EQ(PeekEngineMessage(&m, 1), 0);
    // Only the CLOSE event, not yet due, stays pending.
    EXPECT_EQ(HeadlessPendingEventCount(), 1);

    HeadlessSetTime(0x0000000Fu);
    Platform->PumpEvents();
    // At 0xF the CLOSE due at 0x10 is still one tick away; the Sleep(1) below reaches it.
    EXPECT_EQ(PeekEngineMessage(&m, 1), 0);
    Platform->Sleep(1);
    Platform->PumpEvents();
    ASSERT_EQ(PeekEngineMessage(&m, 1), 1);
    EXPECT_EQ(m.kind, KR_WM_CLOSE);
}

TEST_F(HeadlessTest, WindowRecordsFollowTheCalls) {
    uint32_t w = MakeWindow(64, 48);
    ASSERT_NE(w, 0u);
    const HeadlessWindow* rec = HeadlessGetWindow(w);
    EXPECT_FALSE(rec->shown);
    Platform->ShowWindow(w, 1);
    // The title bytes are stored as given.
    Platform->SetWindowTitle(w, "\x95\x5C");
    Platform->PlaceWindow(w, 10, 20, 32, 16);
    PlatformRect r;
    ASSERT_EQ(Platform->GetClientRect(w, &r), 0);
    EXPECT_EQ(r.left, 10);
    // The client rect is the placed rectangle: top 20 plus height 16 gives bottom 36.
    EXPECT_EQ(r.bottom, 36);
    EXPECT_TRUE(rec->shown);
    EXPECT_EQ(rec->title, "\x95\x5C");
    EXPECT_EQ(rec->picture_width, 32);

    Platform->DestroyWindow(w);
    EXPECT_EQ(Platform->GetClientRect(w, &r), -1);
    // A new window gets a new handle, so the stale handle w never reaches it; only this window is
    // live.
    EXPECT_NE(MakeWindow(8, 8), w);  // handles are not reused
    EXPECT_EQ(HeadlessLiveWindowCount(), 1);
}

// A 2x2 picture with a wide stride: presented whole into a 4x4 client it is scaled up by two
// (nearest); then a 1x1 part is presented into one corner and the rest stays.
TEST_F(HeadlessTest, PresentCapturesScaledPictureAndKeepsTheRest) {
    uint32_t w = MakeWindow(4, 4);
    // The 12-byte stride holds two 4-byte pixels and 4 bytes of padding per row.
    uint8_t pixels[2 * 12] = {};
    const uint32_t colours[4] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
    // Pixel i goes to row i / 2 and column i % 2, at byte (i / 2) * 12 + (i % 2) * 4.
    for (int i = 0; i < 4; i++) std::memcpy(pixels + (i / 2) * 12 + (i % 2) * 4, &colours[i], 4);

    ASSERT_EQ(Platform->Present(w, pixels, 2, 2, 12, nullptr, nullptr), 0);
    // Right and bottom are exclusive: src covers only pixel 3, and dst covers only the top-left
    // client pixel.
    PlatformRect src = {1, 1, 2, 2}, dst = {0, 0, 1, 1};
    ASSERT_EQ(Platform->Present(w, pixels, 2, 2, 12, &src, &dst), 0);

    const HeadlessWindow* rec = HeadlessGetWindow(w);
    EXPECT_EQ(rec->present_count, 2u);
    // Only the top-left cell shows the second present (colour 3); the rest is the first present,
    // each source pixel as a 2x2 block.
    const int expected[4][4] = {{3, 0, 1, 1}, {0, 0, 1, 1}, {2, 2, 3, 3}, {2, 2, 3, 3}};
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) {
            uint32_t got;
            // The capture is packed at 4 bytes per pixel, with 4 pixels per row.
            std::memcpy(&got, rec->picture.data() + (y * 4 + x) * 4, 4);
            EXPECT_EQ(got, colours[expected[y][x]]) << "x=" << x << " y=" << y;
        }
    }
}

TEST_F(HeadlessTest, PresentRefusesBadArguments) {
    uint32_t w = MakeWindow(4, 4);
    uint8_t pixels[16] = {};
    // For a 2x2 picture, outside reaches column 3, empty has zero width, and negative starts at
    // column -1.
    const PlatformRect outside = {0, 0, 3, 1}, empty = {1, 1, 1, 2}, negative = {-1, 0, 1, 1};
    struct Case {
        const char* name;
        uint32_t window;
        const uint8_t* pixels;
        // The stride is in bytes; width 2 needs at least 8, so 7 is refused.
        int32_t width, height, stride;
        const PlatformRect* src;
        const PlatformRect* dst;
    } cases[] = {
        {"unknown window", 99, pixels, 2, 2, 8, nullptr, nullptr},
        {"null pixels", w, nullptr, 2, 2, 8, nullptr, nullptr},
        {"zero width", w, pixels, 0, 2, 8, nullptr, nullptr},
        {"short stride", w, pixels, 2, 2, 7, nullptr, nullptr},
        {"src outside the picture", w, pixels, 2, 2, 8, &outside, nullptr},
        {"src left of the picture", w, pixels, 2, 2, 8, &negative, nullptr},
        {"empty src", w, pixels, 2, 2, 8, &empty, nullptr},
        {"empty dst", w, pixels, 2, 2, 8, nullptr, &empty},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Platform->Present(c.window, c.pixels, c.width, c.height, c.stride, c.src, c.dst), -1)
            << c.name;
    }
    // Refused calls are not counted as presents.
    EXPECT_EQ(HeadlessGetWindow(w)->present_count, 0u);
    // A dst that reaches past the client area is cut, not refused.
    const PlatformRect big = {-2, -2, 10, 10};
    // The destination is clipped to the 4x4 client.
    EXPECT_EQ(Platform->Present(w, pixels, 2, 2, 8, nullptr, &big), 0);
}

TEST_F(HeadlessTest, BoxesRecordEveryCallAndAnswerFromTheScript) {
    HeadlessQueueMessageBoxAnswer(KR_IDNO);
    EXPECT_EQ(Platform->MessageBox(0, "text", "cap", KR_MB_YESNO | KR_MB_ICONQUESTION), KR_IDNO);
    // The queued answer went to the first box; with the queue empty, a box answers IDOK.
    EXPECT_EQ(Platform->MessageBox(3, "t2", "c2", KR_MB_OK), KR_IDOK);  // empty queue

    int edits = 0;
    auto count_edit = [](void* user) { ++*static_cast<int*>(user); };
    PlatformErrorDialog enabled = {"title", "report\nline", 2, 0, count_edit, &edits};
    PlatformErrorDialog disabled = {"title", "r", 1, 0, count_edit, &edits};
    HeadlessQueueErrorDialogAnswer(KR_ERROR_DIALOG_EDIT);
    HeadlessQueueErrorDialogAnswer(KR_ERROR_DIALOG_EDIT);
    HeadlessQueueErrorDialogAnswer(KR_ERROR_DIALOG_EXIT);
    // Each edit answer runs the callback and the dialog keeps asking, so two edits are counted
    // before EXIT ends it.
    EXPECT_EQ(Platform->ErrorDialog(&enabled), KR_ERROR_DIALOG_EXIT);
    EXPECT_EQ(edits, 2);
    HeadlessQueueErrorDialogAnswer(KR_ERROR_DIALOG_EDIT);
    // With this dialog's third field at 1, the edit answer does not call back, and the call still
    // returns exit.
    EXPECT_EQ(Platform->ErrorDialog(&disabled), KR_ERROR_DIALOG_EXIT);
    EXPECT_EQ(edits, 2);  // a disabled button does nothing

    const std::vector<HeadlessBoxCall>& calls = HeadlessBoxCalls();
    // Each dialog is recorded once however many answers it took: two boxes plus two dialogs make
    // four.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].caption, "cap");
    EXPECT_EQ(calls[0].buttons, static_cast<int32_t>(KR_MB_YESNO));
    EXPECT_EQ(calls[1].owner, 3u);
    EXPECT_TRUE(calls[2].error_dialog);
    EXPECT_EQ(calls[2].text, "report\nline");
    // The second dialog's third field is recorded as its buttons.
    EXPECT_EQ(calls[3].buttons, 1);
}

TEST_F(HeadlessTest, CursorDisplayAndDropsAreReadable) {
    Platform->ShowCursor(0);
    Platform->ShowCursor(0);
    Platform->ShowCursor(1);
    // The shown count goes -1, -1, +1 and ends at -1 after three calls.
    EXPECT_EQ(HeadlessCursorCount(), -1);
    EXPECT_EQ(HeadlessCursorCalls(), 3);

    PlatformDisplayInfo info;
    Platform->GetDisplayInfo(&info);
    // These are the backend's default display values; reset brings them back.
    EXPECT_EQ(info.width, 1920);
    EXPECT_EQ(info.bits_per_pixel, 32);
    EXPECT_EQ(info.work_area.bottom, 1040);

    int64_t drop = HeadlessQueueDrop(1, {"a.txt", "\x95\x5C.png"});
    Platform->PumpEvents();
    EngineMessage m;
    ASSERT_EQ(PeekEngineMessage(&m, 1), 1);
    EXPECT_EQ(m.kind, KR_WM_DROPFILES);
    // The message's a field carries the drop handle used by the queries below.
    EXPECT_EQ(m.a, drop);
    // Index 0xFFFFFFFF asks for the number of names.
    EXPECT_EQ(Platform->QueryDroppedFile(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
    char buffer[4];
    // The full name length of 6 is returned while only 3 bytes and a terminator fit.
    EXPECT_EQ(Platform->QueryDroppedFile(drop, 1, buffer, sizeof buffer), 6u);
    EXPECT_STREQ(buffer, "\x95\x5C.");  // cut to the buffer, still terminated
    // An index past the last name gives 0.
    EXPECT_EQ(Platform->QueryDroppedFile(drop, 2, buffer, sizeof buffer), 0u);
    Platform->FinishDrop(drop);
    // After FinishDrop the handle has no names left.
    EXPECT_EQ(Platform->QueryDroppedFile(drop, 0xFFFFFFFFu, nullptr, 0), 0u);
}

TEST_F(HeadlessTest, ResetRestoresDefaults) {
    MakeWindow(4, 4);
    Platform->ShowCursor(0);
    HeadlessQueueEvent({1, KR_WM_CLOSE, 0, 0});
    HeadlessQueueMessageBoxAnswer(KR_IDCANCEL);
    HeadlessSetDisplayInfo({640, 480, 16, {0, 0, 640, 480}, 0});
    // This message goes into the engine queue, which the reset below clears as well.
    PostEngineMessage(1, KR_WM_PAINT, 0, 0);
    HeadlessReset();

    EngineMessage m;
    EXPECT_EQ(PeekEngineMessage(&m, 0), 0);
    EXPECT_EQ(HeadlessPendingEventCount(), 0);
    EXPECT_EQ(HeadlessGetWindow(1), nullptr);
    EXPECT_EQ(HeadlessCursorCount(), 0);
    // The clock returns to 0, not to the value SetUp gave it.
    EXPECT_EQ(Platform->GetTime(), 0u);
    // The queued CANCEL was dropped, so the box gives the default IDOK.
    EXPECT_EQ(Platform->MessageBox(0, "", "", KR_MB_OKCANCEL), KR_IDOK);
    PlatformDisplayInfo info;
    Platform->GetDisplayInfo(&info);
    EXPECT_EQ(info.width, 1920);
}

}  // namespace
