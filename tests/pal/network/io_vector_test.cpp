/*
 * Checks the fixed-size list of buffer records that is laid out as an iovec array for the system.
 * Records hold the caller's pointers, keep the order in which they were pushed, and leave from the
 * end.
 */
#include "pal/network/io_vector.h"

#include "network_test_support.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <sys/uio.h>

namespace {

using Pal::Network::IOVector;
using TestSupport::FailureOf;

TEST(IOVector, HoldsEightBuffersInOrder)
{
    char buffers[9][4];
    IOVector vector;
    // Lengths run from 1 to 8, so record 3 must report 4 and record 7 must report 8.
    for (int i = 0; i < 8; ++i)
        vector.Push(buffers[i], i + 1);
    EXPECT_EQ(vector.GetCount(), 8);
    EXPECT_EQ(vector.GetBase(3), buffers[3]);
    EXPECT_EQ(vector.GetLength(3), 4);
    EXPECT_EQ(vector.GetData()[7].iov_base, buffers[7]);
    EXPECT_EQ(vector.GetData()[7].iov_len, 8u);

    // The ninth push throws and must leave the eight records as they were.
    EXPECT_EQ(FailureOf([&] { vector.Push(buffers[8], 1); }), "I/O vector overflow, not enough buffer space.");
    EXPECT_EQ(vector.GetCount(), 8);
}

TEST(IOVector, PopDropsTheLastRecordAndRefusesWhenEmpty)
{
    char buffer[4];
    IOVector vector;
    EXPECT_EQ(FailureOf([&] { vector.Pop(); }), "Cannot pop an empty IOVector buffer.");
    vector.Push(buffer, 4);
    vector.Push(buffer + 1, 2);
    vector.Pop();
    EXPECT_EQ(vector.GetCount(), 1);
    // The push after a pop reuses index 1, where the dropped record stood.
    vector.Push(buffer + 2, 1);
    EXPECT_EQ(vector.GetBase(1), buffer + 2);
}

TEST(IOVector, MoveTakesTheRecords)
{
    char buffer[4];
    IOVector source;
    source.Push(buffer, 4);
    IOVector target(std::move(source));
    EXPECT_EQ(target.GetCount(), 1);
    IOVector assigned;
    assigned = std::move(target);
    EXPECT_EQ(assigned.GetBase(0), buffer);
    auto& self = assigned;
    // Moving a vector onto itself must keep its record; clearing the source after the copy would
    // leave a count of 0.
    assigned = std::move(self);
    EXPECT_EQ(assigned.GetCount(), 1);
}

} // namespace
