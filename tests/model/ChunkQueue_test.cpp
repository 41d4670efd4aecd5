// SPDX-License-Identifier: GPL-3.0-or-later
#include "CChunkQueue.h"

#include <gtest/gtest.h>

namespace {

CChunkQueue::Chunk Bytes(std::initializer_list<unsigned char> bytes) {
    return CChunkQueue::Chunk(bytes);
}

TEST(ChunkQueue, KeepsOrderAndTotalAcrossPartialGiveBack) {
    CChunkQueue queue;
    queue.Append(Bytes({1, 2, 3, 4}));
    queue.Append(Bytes({5, 6}));
    ASSERT_EQ(queue.TotalBytes(), 6u);

    // After the 4-byte head is taken, TotalBytes counts only the 2 bytes still queued.
    CChunkQueue::Chunk head = queue.TakeHead();
    EXPECT_EQ(queue.TotalBytes(), 2u);
    // Three of the four bytes were used, so the unused tail {4} goes back in front of {5, 6}: the
    // total is 1 + 2 = 3 and the byte order is kept.
    queue.GiveBack(std::move(head), 3);
    EXPECT_EQ(queue.TotalBytes(), 3u);
    EXPECT_EQ(queue.TakeHead(), Bytes({4}));
    EXPECT_EQ(queue.TakeHead(), Bytes({5, 6}));
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.TotalBytes(), 0u);
}

TEST(ChunkQueue, FullyUsedChunkIsFreedAndUnusedOneReturnsWhole) {
    CChunkQueue queue;
    queue.Append(Bytes({7, 8}));
    // A chunk given back with all its bytes used is dropped, not requeued empty.
    queue.GiveBack(queue.TakeHead(), 2);
    EXPECT_TRUE(queue.IsEmpty());

    queue.Append(Bytes({9}));
    queue.Append(Bytes({10}));
    // With zero bytes used, the whole chunk returns to the front, so both chunks are queued again
    // in their original order.
    queue.GiveBack(queue.TakeHead(), 0);
    EXPECT_EQ(queue.ChunkCount(), 2u);
    EXPECT_EQ(queue.TakeHead(), Bytes({9}));
}

} // namespace
