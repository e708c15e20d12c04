// Calls handed to the main thread: a window, presentation, box or cursor call made on another
// thread runs on the main thread while it serves, with the backend's answer coming back; once
// the main thread stops serving such a call is refused at once with the operation's failure
// value, also one that was already waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/main_thread.h"
#include "platform/platform.h"

namespace {

// The headless table with window, presentation, box and cursor operations that note the
// thread they ran on before doing their work.
struct ThreadLog {
    std::mutex lock;
    std::vector<std::thread::id> threads;
    void Note() {
        std::lock_guard<std::mutex> hold(lock);
        threads.push_back(std::this_thread::get_id());
    }
};
ThreadLog Log;
PlatformOps Recording;

void NotedShowWindow(uint32_t window, int32_t show) {
    Log.Note();
    HeadlessPlatformOps()->ShowWindow(window, show);
}
int32_t NotedPresent(uint32_t window, const uint8_t* pixels, int32_t width, int32_t height,
                     int32_t stride, const PlatformRect* src, const PlatformRect* dst) {
    Log.Note();
    return HeadlessPlatformOps()->Present(window, pixels, width, height, stride, src, dst);
}
int32_t NotedMessageBox(uint32_t owner, const char* text, const char* caption, uint32_t style) {
    Log.Note();
    return HeadlessPlatformOps()->MessageBox(owner, text, caption, style);
}
void NotedShowCursor(int32_t show) {
    Log.Note();
    HeadlessPlatformOps()->ShowCursor(show);
}

class MainThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        Log.threads.clear();
        Recording = *HeadlessPlatformOps();
        Recording.ShowWindow = NotedShowWindow;
        Recording.Present = NotedPresent;
        Recording.MessageBox = NotedMessageBox;
        Recording.ShowCursor = NotedShowCursor;
        InstallPlatform(&Recording);
        PlatformWindowDesc desc = {"w", 0, 0, 2, 2, KR_WINDOW_BORDER};
        window_ = Platform->CreateWindow(&desc);
        ASSERT_NE(window_, 0u);
    }
    void TearDown() override { InstallPlatform(HeadlessPlatformOps()); }

    // Waits for a worker's answer without ever hanging the test: a call still waiting after
    // the time limit is a failure, and the main thread serves it so the worker can end.
    template <typename T>
    T Await(std::future<T>& answer) {
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "a call from another thread is still waiting";
            while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
                ServeMainThreadCalls();
            }
        }
        return answer.get();
    }

    uint32_t window_ = 0;
};

// What a worker's calls answered.
struct WorkerAnswers {
    int32_t present;
    int32_t box;
};

TEST_F(MainThreadTest, CallsFromAnotherThreadRunOnTheMainThreadWhileItServes) {
    HeadlessQueueMessageBoxAnswer(KR_IDYES);
    std::atomic<bool> done{false};
    int32_t present = 99, box = 0;
    std::thread worker([&] {
        // The picture lives on the worker's stack: the worker waits until it was shown.
        uint8_t picture[2 * 2 * 4];
        for (size_t i = 0; i < sizeof picture; ++i) picture[i] = static_cast<uint8_t>(i + 1);
        Platform->ShowWindow(window_, 1);
        present = Platform->Present(window_, picture, 2, 2, 8, nullptr, nullptr);
        box = Platform->MessageBox(window_, "q", "c", KR_MB_YESNO);
        Platform->ShowCursor(0);
        done = true;
    });
    while (!done) WaitForMainThreadCalls(5);
    worker.join();

    ASSERT_EQ(Log.threads.size(), 4u);
    for (std::thread::id id : Log.threads) EXPECT_EQ(id, std::this_thread::get_id());
    const HeadlessWindow* w = HeadlessGetWindow(window_);
    EXPECT_EQ(present, 0);
    EXPECT_EQ(box, KR_IDYES);  // the backend's answers come back to the caller
    EXPECT_EQ(w->last_show, 1);
    ASSERT_EQ(w->picture.size(), 16u);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(w->picture[i], i + 1) << i;
    EXPECT_EQ(HeadlessCursorCount(), -1);
}

TEST_F(MainThreadTest, CallsAreRefusedOnceTheMainThreadStopsServing) {
    // A call already waiting when the main thread stops is let go too (or, when the worker
    // comes late, refused on arrival: either way it never runs and never hangs).
    auto waiting = std::async(std::launch::async, [&] {
        uint8_t picture[16] = {};
        return Platform->Present(window_, picture, 2, 2, 8, nullptr, nullptr);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    StopServingMainThreadCalls();
    EXPECT_EQ(Await(waiting), -1);

    auto late = std::async(std::launch::async, [&] {
        uint8_t picture[16] = {};
        PlatformWindowDesc desc = {"x", 0, 0, 2, 2, 0};
        EXPECT_EQ(Platform->CreateWindow(&desc), 0u);
        PlatformRect rect;
        EXPECT_EQ(Platform->GetClientRect(window_, &rect), -1);
        EXPECT_EQ(Platform->MessageBox(window_, "q", "c", KR_MB_OKCANCEL), KR_IDCANCEL);
        return WorkerAnswers{Platform->Present(window_, picture, 2, 2, 8, nullptr, nullptr),
                             Platform->MessageBox(window_, "q", "c", KR_MB_YESNO)};
    });
    WorkerAnswers answers = Await(late);
    EXPECT_EQ(answers.present, -1);   // a refused Present is a failed one
    EXPECT_EQ(answers.box, KR_IDNO);  // a box that cannot be shown answers as a closed one
    EXPECT_TRUE(Log.threads.empty());
    EXPECT_TRUE(HeadlessBoxCalls().empty());
    EXPECT_EQ(HeadlessLiveWindowCount(), 1);

    // The main thread's own calls still run.
    Platform->ShowWindow(window_, 1);
    EXPECT_EQ(HeadlessGetWindow(window_)->last_show, 1);
}

// Callers test for operations a backend leaves out; the routing table must not fill them in.
TEST(InstallPlatformTest, MissingOperationsStayMissing) {
    static PlatformOps partial;
    partial = *HeadlessPlatformOps();
    partial.GetDisplayInfo = nullptr;
    partial.GetJoystickState = nullptr;
    InstallPlatform(&partial);
    EXPECT_EQ(Platform->GetDisplayInfo, nullptr);
    EXPECT_EQ(Platform->GetJoystickState, nullptr);
    EXPECT_NE(Platform->Present, nullptr);
    InstallPlatform(HeadlessPlatformOps());
}

}  // namespace
