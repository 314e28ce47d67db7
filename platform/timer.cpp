#include "platform/timer.h"

#include "platform/application.h"

namespace platform {

TTimer::TTimer(std::string name, int intervalMs, bool enabled)
    : name_(std::move(name)), interval_(intervalMs), enabled_(enabled),
      countdown_(Clock::current().createTimer([this] { fire(); }))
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

void TTimer::restart()
{
    countdown_->stop();
    if (enabled_ && interval_ > 0)
        countdown_->start(interval_);
}

void TTimer::fire()
{
    if (OnTimer)
        RunHandler(OnTimer);
}

}  // namespace platform
