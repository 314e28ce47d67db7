#include "platform/clock_qt.h"

#include <QTimer>

#include <ctime>
#include <cerrno>

namespace platform {

namespace {

class QtClockTimer final : public ClockTimer {
public:
    explicit QtClockTimer(std::function<void()> fire)
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, std::move(fire));
    }
    void start(int intervalMs) override { timer_.start(intervalMs); }
    void stop() override { timer_.stop(); }

private:
    QTimer timer_;
};

}  // namespace

QtClock::QtClock()
{
    elapsed_.start();
}

std::int64_t QtClock::nowUs()
{
    return elapsed_.nsecsElapsed() / 1000;
}

std::int64_t QtClock::calendarSeconds()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

void QtClock::sleepUs(std::int64_t us)
{
    timespec request{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
    timespec remaining{};
    while (nanosleep(&request, &remaining) == -1 && errno == EINTR)
        request = remaining;
}

std::unique_ptr<ClockTimer> QtClock::createTimer(std::function<void()> fire)
{
    return std::make_unique<QtClockTimer>(std::move(fire));
}

}  // namespace platform
