#pragma once
// The one source of time for timers and for the console's blocking waits. The program runs on
// QtClock (Qt's event loop, precise timers); tests install a ManualClock and move virtual time.
#include "platform/scoped_install.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// A countdown owned by a TTimer. start() (re)starts a periodic countdown of intervalMs;
// fireOnceAt() replaces whatever runs by a single tick at a clock time (nowUs() time; at once if
// it has passed); stop() cancels either. fire is called on the GUI thread.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
    virtual void start(int intervalMs) = 0;
    virtual void fireOnceAt(std::int64_t clockUs) = 0;
    virtual void stop() = 0;
};

class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic time in microseconds.
    virtual std::int64_t nowUs() = 0;
    // Calendar time in whole seconds since the epoch (what time() gives).
    virtual std::int64_t calendarSeconds() = 0;
    // Blocks the calling thread; processes no events.
    virtual void sleepUs(std::int64_t us) = 0;
    virtual std::unique_ptr<ClockTimer> createTimer(std::function<void()> fire) = 0;

    // The clock in force: the installed one, else the process-wide QtClock.
    static Clock& current();
    // Installs a clock (tests); nullptr goes back to the QtClock.
    static void install(Clock* clock);
};

// Made by code that is about to run an event loop of its own inside a handler (a message box):
// the timers whose handlers are running keep firing inside that loop, as they do in the program
// the console was written for.
class NestedEventLoop {
public:
    NestedEventLoop();
    NestedEventLoop(const NestedEventLoop&) = delete;
    NestedEventLoop& operator=(const NestedEventLoop&) = delete;
};

using ScopedClock = ScopedInstall<Clock, &Clock::install>;

}  // namespace platform
