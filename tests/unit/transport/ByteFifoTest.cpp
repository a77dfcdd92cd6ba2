/*
 * Tests a byte FIFO: which puts it refuses, byte order across the wrap at the storage end, where
 * Find locates a byte, how much ReadAvailable takes, and one writer thread with one reader thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

#include "device/transport/ByteFifo.h"

namespace
{
// Gives n bytes counting up from `from`, wrapping past 255 back to 0.
std::vector<uint8_t> ramp (size_t n, uint8_t from = 0)
{
    std::vector<uint8_t> v (n);
    std::iota (v.begin(), v.end(), from);
    return v;
}

TEST (ByteFifo, PutRefusesWhatWouldFillTheQueue)
{
    ByteFifo fifo;
    ASSERT_TRUE (fifo.Allocate (16384));
    // A put that would leave no free byte is refused: a 16384-byte queue holds at most 16383
    // bytes.
    EXPECT_FALSE (fifo.Put (ramp (16384).data(), 16384));
    ASSERT_TRUE (fifo.Put (ramp (16000).data(), 16000));
    EXPECT_FALSE (fifo.Put (ramp (384).data(), 384));
    EXPECT_EQ (fifo.GetCount(), 16000u);
    EXPECT_TRUE (fifo.Put (ramp (383).data(), 383));
    EXPECT_EQ (fifo.GetCount(), 16383u);

    ByteFifo empty;
    const uint8_t byte = 1;
    // An empty put fails, whether or not storage was allocated.
    EXPECT_FALSE (empty.Put (&byte, 0));
    EXPECT_TRUE (empty.Allocate (0));
    EXPECT_FALSE (empty.Put (&byte, 0));
}

TEST (ByteFifo, GetFindAndWrapKeepOrder)
{
    ByteFifo fifo;
    fifo.Allocate (10);
    uint32_t offset = 99;
    EXPECT_FALSE (fifo.Find (0, &offset));
    // A failed Find leaves the offset untouched.
    EXPECT_EQ (offset, 99u);

    ASSERT_TRUE (fifo.Put (ramp (7).data(), 7));
    uint8_t out[16] = {};
    // Asking for more than is queued takes nothing.
    EXPECT_FALSE (fifo.Get (out, 8));
    EXPECT_EQ (fifo.GetCount(), 7u);
    EXPECT_TRUE (fifo.Get (out, 0));
    EXPECT_TRUE (fifo.Get (nullptr, 5));              // discarded
    // Reading 5 bytes moved the read head to 5, so these 6 bytes run past slot 9 and wrap to slot
    // 0.
    ASSERT_TRUE (fifo.Put (ramp (6, 100).data(), 6)); // wraps past the end of the storage
    EXPECT_TRUE (fifo.Find (5, &offset));
    EXPECT_EQ (offset, 0u);
    EXPECT_TRUE (fifo.Find (103, &offset));
    // Offsets count from the oldest byte: 5, 6, 100, 101, 102, 103 puts 103 at 5.
    EXPECT_EQ (offset, 5u);
    ASSERT_TRUE (fifo.Get (out, 8));
    EXPECT_EQ (std::vector<uint8_t> (out, out + 8), (std::vector<uint8_t>{ 5, 6, 100, 101, 102, 103, 104, 105 }));

    fifo.Put (ramp (3).data(), 3);
    fifo.Reset();
    EXPECT_EQ (fifo.GetCount(), 0u);
    fifo.Put (ramp (2, 50).data(), 2);
    fifo.Get (out, 2);
    EXPECT_EQ (out[0], 50);
}

TEST (ByteFifo, ReadAvailableTakesAtMostTheMaximum)
{
    ByteFifo fifo;
    fifo.Allocate (16384);
    fifo.Put (ramp (6000).data(), 6000);
    std::vector<uint8_t> out (4095);
    // Takes the smaller of the queued count and the maximum.
    EXPECT_EQ (fifo.ReadAvailable (out.data(), 4095), 4095u);
    EXPECT_EQ (fifo.GetCount(), 1905u);
    EXPECT_EQ (fifo.ReadAvailable (nullptr, 4095), 1905u);
    EXPECT_EQ (fifo.ReadAvailable (out.data(), 4095), 0u);
}

// One producer thread and one consumer: every byte arrives once, in order.
TEST (ByteFifo, ProducerAndConsumerOnTwoThreads)
{
    ByteFifo fifo;
    // 257 is prime, so 13-byte chunks and 64-byte reads wrap at changing places.
    fifo.Allocate (257);
    constexpr int total = 200000;
    std::thread producer (
        [&]
        {
            uint8_t chunk[13];
            for (int sent = 0; sent < total;)
            {
                const int n = std::min (13, total - sent);
                for (int i = 0; i < n; ++i)
                    chunk[i] = (uint8_t) (sent + i);
                // Put stores a whole chunk or none, so a refused chunk is retried after yielding.
                if (fifo.Put (chunk, (uint32_t) n))
                    sent += n;
                else
                    std::this_thread::yield();
            }
        });
    int received = 0;
    bool inOrder = true;
    uint8_t buffer[64];
    while (received < total)
    {
        const uint32_t n = fifo.ReadAvailable (buffer, sizeof (buffer));
        for (uint32_t i = 0; i < n; ++i)
            inOrder = inOrder && buffer[i] == (uint8_t) (received + (int) i);
        received += (int) n;
    }
    producer.join();
    EXPECT_TRUE (inOrder);
    EXPECT_EQ (fifo.GetCount(), 0u);
}
} // namespace
