// When the link thread looks at its socket: a sparse stream as it comes, a
// dense one a batch after each read.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "link/read_batching.h"

namespace {

using devlink::ReadBatching;
using std::chrono::milliseconds;

TEST(ReadBatching, ADenseStreamIsLeftAloneForABatchAfterEachRead) {
    const ReadBatching::Clock::time_point t0{};
    struct Case {
        const char* what;
        std::vector<int> reads;  // ms
        int at;                  // ms
        int quiet;               // ms
    };
    const Case cases[] = {
        {"nothing read yet", {}, 0, 0},
        {"a first read", {0}, 1, 0},
        {"ten a second", {0, 100, 200}, 201, 0},
        {"a read two batches after the one before", {0, 8}, 9, 0},
        {"a read a millisecond after the one before", {0, 1}, 2, 3},
        {"just under two batches apart", {0, 7}, 7, 4},
        {"the batch is up", {0, 1}, 5, 0},
        {"long after", {0, 1}, 500, 0},
        {"a stream that goes on in batches", {0, 1, 5, 9, 13}, 14, 3},
        {"and then pauses", {0, 1, 5, 9, 13, 40}, 41, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadBatching b;
        for (int ms : c.reads) b.Read(t0 + milliseconds(ms));
        EXPECT_EQ(b.Quiet(t0 + milliseconds(c.at)), milliseconds(c.quiet));
    }
    // A new connection starts sparse.
    ReadBatching b;
    b.Read(t0);
    b.Read(t0 + milliseconds(1));
    b.Reset();
    EXPECT_EQ(b.Quiet(t0 + milliseconds(2)), milliseconds(0));
    b.Read(t0 + milliseconds(3));
    EXPECT_EQ(b.Quiet(t0 + milliseconds(4)), milliseconds(0));
}

}  // namespace
