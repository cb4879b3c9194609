#pragma once
// When the link thread looks at its socket. A controller that streams
// densely (a read less than two batches after the one before) is read in
// batches: after a read the socket is left alone for a batch's time, so that
// one wake-up reads what came meanwhile. A thousand gauge packets a second
// then wake the link thread a quarter as often, for a delay of a few
// milliseconds that no screen shows; a sparse stream is read as it comes.
// Commands and the stop are answered at once either way.
//
// Link thread only.

#include <chrono>

namespace devlink {

class ReadBatching {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kBatch = std::chrono::milliseconds(4);

    // The socket was read at `now`.
    void Read(Clock::time_point now) {
        dense_ = read_ && now - last_ < 2 * kBatch;
        last_ = now;
        read_ = true;
    }
    // A new connection starts sparse.
    void Reset() { read_ = dense_ = false; }
    // How much longer the socket is left alone at `now`: zero when it is to
    // be looked at.
    Clock::duration Quiet(Clock::time_point now) const {
        if (!dense_)
            return Clock::duration::zero();
        const Clock::duration left = last_ + kBatch - now;
        return left > Clock::duration::zero() ? left : Clock::duration::zero();
    }

private:
    Clock::time_point last_;
    bool read_ = false;
    bool dense_ = false;
};

}  // namespace devlink
