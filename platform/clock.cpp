/*
 * Picks the clock in force: an installed one if set, else one process-wide QtClock made on first
 * use.
 */
#include "platform/clock.h"

#include "platform/clock_qt.h"

namespace platform {

namespace {
Clock* installedClock = nullptr;
}

Clock& Clock::current()
{
    if (installedClock)
        return *installedClock;
    static QtClock realClock;
    return realClock;
}

void Clock::install(Clock* clock)
{
    installedClock = clock;
}

}  // namespace platform
