#pragma once
#include "platform/clock.h"

#include <QElapsedTimer>

namespace platform {

// Real time: QElapsedTimer for the time, nanosleep for the waits, Qt::PreciseTimer countdowns
// (a coarse timer may fire up to 5 % early, and the line must never turn before its time).
class QtClock final : public Clock {
public:
    QtClock();
    std::int64_t nowUs() override;
    std::int64_t calendarSeconds() override;
    void sleepUs(std::int64_t us) override;
    std::unique_ptr<ClockTimer> createTimer(std::function<void()> fire) override;

private:
    QElapsedTimer elapsed_;
};

}  // namespace platform
