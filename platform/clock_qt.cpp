#include "platform/clock_qt.h"

#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <vector>

namespace platform {

namespace {

class QtClockTimer;
// The timers whose handlers are running now, innermost last.
std::vector<QtClockTimer*> firingTimers;

class QtClockTimer final : public ClockTimer {
public:
    QtClockTimer(Clock& clock, std::function<void()> fire) : clock_(clock), fire_(std::move(fire)) {}
    ~QtClockTimer() override { std::erase(firingTimers, this); }

    void start(int intervalMs) override
    {
        stop();
        intervalMs_ = intervalMs;
        arm();
    }

    void fireOnceAt(std::int64_t clockUs) override
    {
        stop();
        // Rounded up: the tick never comes before its time.
        const std::int64_t delayUs = std::max<std::int64_t>(0, clockUs - clock_.nowUs());
        armed_ = idleTimer();
        armed_->setSingleShot(true);
        armed_->start(static_cast<int>((delayUs + 999) / 1000));
    }

    void stop() override
    {
        if (armed_)
            armed_->stop();
        armed_ = nullptr;
    }

    // Qt delivers no timeout of a timer while that timer's own handler runs. When the handler is
    // about to run an event loop of its own, the countdown moves on to a timer that is not firing,
    // so that it keeps ticking inside that loop.
    void keepTickingInNestedLoop()
    {
        if (armed_ && isFiring(armed_)) {
            armed_->stop();
            arm();
        }
    }

private:
    void arm()
    {
        armed_ = idleTimer();
        armed_->setSingleShot(false);
        armed_->start(intervalMs_);
    }

    void onTimeout(QTimer* timer)
    {
        // A single tick is over once it fires: nothing stays armed to move into a nested loop.
        if (timer == armed_ && timer->isSingleShot())
            armed_ = nullptr;
        firing_.push_back(timer);
        firingTimers.push_back(this);
        fire_();
        std::erase(firingTimers, this);
        std::erase(firing_, timer);
    }

    bool isFiring(QTimer* timer) const { return std::find(firing_.begin(), firing_.end(), timer) != firing_.end(); }

    QTimer* idleTimer()
    {
        for (const auto& timer : timers_)
            if (timer.get() != armed_ && !isFiring(timer.get()))
                return timer.get();
        auto timer = std::make_unique<QTimer>();
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer.get(), &QTimer::timeout, [this, t = timer.get()] { onTimeout(t); });
        timers_.push_back(std::move(timer));
        return timers_.back().get();
    }

    Clock& clock_;
    std::function<void()> fire_;
    int intervalMs_ = 0;
    QTimer* armed_ = nullptr;
    std::vector<QTimer*> firing_;
    std::vector<std::unique_ptr<QTimer>> timers_;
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

NestedEventLoop::NestedEventLoop()
{
    const std::vector<QtClockTimer*> firing = firingTimers;
    for (QtClockTimer* timer : firing)
        timer->keepTickingInNestedLoop();
}

std::unique_ptr<ClockTimer> QtClock::createTimer(std::function<void()> fire)
{
    return std::make_unique<QtClockTimer>(*this, std::move(fire));
}

}  // namespace platform
