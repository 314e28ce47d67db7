/*
 * Virtual-time timers: each Timer registers with its ManualClock through schedule and unschedule,
 * which keep at most one entry per timer in entries_, holding a due time and a start sequence.
 * advanceUs keeps picking the earliest entry (ties by sequence), moves now to its due time and
 * calls fireAt. For a repeating timer, fireAt schedules the next countdown before the handler
 * runs. Every schedule or unschedule bumps the timer's generation, so fireAt can tell afterwards
 * whether the handler stopped or restarted the timer.
 */
#include "platform/clock_manual.h"

#include <algorithm>

namespace platform {

class ManualClock::Timer final : public ClockTimer {
public:
    Timer(ManualClock& clock, std::function<void()> fire) : clock_(clock), fire_(std::move(fire)) {}
    ~Timer() override { clock_.unschedule(this); }

    void start(int intervalMs) override
    {
        once_ = false;
        // Milliseconds to microseconds: start(250) gives 250000, and the first tick falls one
        // whole interval after now.
        intervalUs_ = std::int64_t{intervalMs} * 1000;
        clock_.schedule(this, clock_.nowUs() + intervalUs_);
    }
    void fireOnceAt(std::int64_t clockUs) override
    {
        once_ = true;
        // A due time already past is clamped to now, so it fires on the next advance or runDue
        // without moving time backwards.
        clock_.schedule(this, std::max(clockUs, clock_.nowUs()));
    }
    void stop() override { clock_.unschedule(this); }

    // Fires once and schedules the next countdown, unless the handler stopped or restarted it.
    void fireAt(std::int64_t dueUs)
    {
        if (once_) {
            once_ = false;
            clock_.unschedule(this);
            fire_();
            return;
        }
        // The step is at least 1 µs, so a zero interval still moves on each round. With due 1000
        // and interval 0, next is 1001, and advanceUs cannot keep firing at one time forever.
        const std::int64_t next = dueUs + std::max<std::int64_t>(intervalUs_, 1);
        clock_.schedule(this, next);
        // Taken after the schedule above has bumped the generation, so any stop, start or
        // fireOnceAt inside the handler changes it.
        const std::uint64_t generation = generation_;
        fire_();
        // A handler that slept past the next due time pushes the countdown on, as a real timer
        // that comes back late does.
        if (generation == generation_ && next < clock_.nowUs())
            clock_.schedule(this, clock_.nowUs() + intervalUs_);
    }
    void touched() { ++generation_; }

private:
    ManualClock& clock_;
    std::function<void()> fire_;
    std::int64_t intervalUs_ = 0;
    bool once_ = false;
    std::uint64_t generation_ = 0;
};

ManualClock::ManualClock() = default;
ManualClock::~ManualClock() = default;

void ManualClock::sleepUs(std::int64_t us)
{
    nowUs_ += us;
    sleptUs_ += us;
}

std::unique_ptr<ClockTimer> ManualClock::createTimer(std::function<void()> fire)
{
    return std::make_unique<Timer>(*this, std::move(fire));
}

void ManualClock::schedule(Timer* timer, std::int64_t dueUs)
{
    // Dropping the old entry first keeps a single pending due time per timer.
    unschedule(timer);
    entries_.push_back({timer, dueUs, sequence_++});
}

void ManualClock::unschedule(Timer* timer)
{
    // Every schedule passes through here, so this counter records every change the handler makes
    // to its timer.
    timer->touched();
    std::erase_if(entries_, [timer](const Entry& e) { return e.timer == timer; });
}

void ManualClock::advanceUs(std::int64_t us)
{
    const std::int64_t target = nowUs_ + us;
    for (;;) {
        auto due = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.dueUs != b.dueUs ? a.dueUs < b.dueUs : a.sequence < b.sequence;
        });
        // The bound is the later of target and now, so entries a handler's sleepUs overtook are
        // still fired in this call.
        if (due == entries_.end() || due->dueUs > std::max(target, nowUs_))
            break;
        Timer* timer = due->timer;
        const std::int64_t dueUs = due->dueUs;
        // An overdue entry fires at the current time instead of turning the clock back to its due
        // time.
        nowUs_ = std::max(nowUs_, dueUs);
        timer->fireAt(dueUs);
    }
    // Time ends exactly at target, even when no timer was due.
    nowUs_ = std::max(nowUs_, target);
}

}  // namespace platform
