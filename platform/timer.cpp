/*
 * Drives the ticks from one countdown made on the current Clock: restart resets the beat and
 * starts a repeating countdown, Rest swaps it for one firing on a later beat, and fire puts the
 * repeating one back before running OnTimer, with beatUs_ keeping every tick on the beat.
 */
#include "platform/timer.h"

#include "platform/application.h"

#include <algorithm>

namespace platform {

TTimer::TTimer(std::string name, int intervalMs, bool enabled)
    : name_(std::move(name)), interval_(intervalMs), enabled_(enabled),
      clock_(Clock::current()), countdown_(clock_.createTimer([this] { fire(); }))
{
    restart();
}

TTimer::~TTimer() = default;

void TTimer::SetInterval(int ms)
{
    if (ms == interval_)
        return;
    interval_ = ms;
    restart();
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    restart();
}

void TTimer::Rest(int maxMs)
{
    if (!enabled_ || interval_ <= 0)
        return;
    resting_ = true;
    restEndUs_ = beatFrom(clock_.nowUs() + std::int64_t{maxMs} * 1000);
    countdown_->fireOnceAt(restEndUs_);
}

void TTimer::Wake()
{
    if (!resting_)
        return;
    const std::int64_t next = beatFrom(clock_.nowUs());
    // Only brings the end earlier; a rest already due sooner is kept.
    if (next < restEndUs_) {
        restEndUs_ = next;
        countdown_->fireOnceAt(next);
    }
}

std::int64_t TTimer::beatFrom(std::int64_t clockUs) const
{
    const std::int64_t intervalUs = std::int64_t{interval_} * 1000;
    // Rounds up to whole intervals, at least one: beat 0, Interval 100 ms, clock 250000 µs gives 3
    // beats, so 300000 µs; a clock at the beat itself still gives 100000.
    const std::int64_t beats = std::max<std::int64_t>(1, (clockUs - beatUs_ + intervalUs - 1) / intervalUs);
    return beatUs_ + beats * intervalUs;
}

void TTimer::restart()
{
    resting_ = false;
    countdown_->stop();
    beatUs_ = clock_.nowUs();
    if (enabled_ && interval_ > 0)
        countdown_->start(interval_);
}

void TTimer::fire()
{
    // The tick becomes the new beat that later rests count from.
    beatUs_ = clock_.nowUs();
    if (resting_) {
        resting_ = false;
        // The rest left a single firing; this restores the repeating countdown.
        countdown_->start(interval_);
    }
    if (OnTimer)
        RunHandler(OnTimer);
}

}  // namespace platform
