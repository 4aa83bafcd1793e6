#pragma once

#include <chrono>

namespace brindle {

// Elapsed time for time-outs. Operations that wait take a Clock, so that tests can let a minute
// pass without waiting for it.
class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual time_point now() = 0;
};

class SteadyClock : public Clock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
};

}  // namespace brindle
