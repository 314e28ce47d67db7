#pragma once
// Virtual time for tests: nothing happens until the test advances the clock, and then the due
// timers fire in the order of their due times (ties in the order they were started).
#include "platform/clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

class ManualClock final : public Clock {
public:
    ManualClock();
    ~ManualClock() override;

    std::int64_t nowUs() override { return nowUs_; }
    // The calendar moves with virtual time from the second it was set to (0 at first).
    std::int64_t calendarSeconds() override { return calendarStart_ + nowUs_ / 1'000'000; }
    void setCalendarSeconds(std::int64_t seconds) { calendarStart_ = seconds - nowUs_ / 1'000'000; }
    // A blocking wait: virtual time moves on, no timer fires (no events are processed).
    void sleepUs(std::int64_t us) override;
    std::unique_ptr<ClockTimer> createTimer(std::function<void()> fire) override;

    // Moves virtual time on by us, firing every timer that falls due on the way, and any timer
    // that was already overdue.
    void advanceUs(std::int64_t us);
    void advanceMs(std::int64_t ms) { advanceUs(ms * 1000); }
    // Fires the timers that are due now (after a blocking wait moved time past them).
    void runDue() { advanceUs(0); }
    // Total time slept in blocking waits.
    std::int64_t sleptUs() const { return sleptUs_; }

private:
    class Timer;
    friend class Timer;
    struct Entry {
        Timer* timer;
        std::int64_t dueUs;
        std::uint64_t sequence;
    };
    void schedule(Timer* timer, std::int64_t dueUs);
    void unschedule(Timer* timer);

    std::int64_t nowUs_ = 0;
    std::int64_t calendarStart_ = 0;
    std::int64_t sleptUs_ = 0;
    std::uint64_t sequence_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace platform
