/*
 * Checks that the engine message queue returns messages in posting order, and that peeking with 0
 * leaves the front message in place while 1 removes it.
 */
#include "platform/message_queue.h"

#include <gtest/gtest.h>

TEST(MessageQueue, KeepsPostingOrderAndPeekDoesNotRemove) {
    ClearEngineMessages();
    PostEngineMessage(1, KR_WM_CLOSE, 0, 0);
    PostEngineMessage(2, KR_WM_KEYDOWN, 27, 0);
    EngineMessage m{};
    ASSERT_EQ(PeekEngineMessage(&m, 0), 1);
    EXPECT_EQ(m.kind, KR_WM_CLOSE);
    ASSERT_EQ(PeekEngineMessage(&m, 1), 1);
    EXPECT_EQ(m.kind, KR_WM_CLOSE);
    ASSERT_EQ(PeekEngineMessage(&m, 1), 1);
    EXPECT_EQ(m.window, 2u);
    EXPECT_EQ(m.a, 27);
    // Both messages were taken, so the empty queue answers 0.
    EXPECT_EQ(PeekEngineMessage(&m, 1), 0);
}
