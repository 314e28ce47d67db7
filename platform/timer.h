#pragma once
// TTimer with the class library's rules: writing Interval or Enabled with a value different from
// the one held stops the countdown and, if the timer is then enabled, starts a new one of
// Interval milliseconds; writing the value already held changes nothing. OnTimer runs on the GUI
// thread; an exception it throws is shown by the application object.
#include "platform/clock.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {

class TTimer {
public:
    // A timer as a form resource makes it: its settings are in force before any countdown.
    explicit TTimer(std::string name = {}, int intervalMs = 1000, bool enabled = true);
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    int Interval() const { return interval_; }
    void SetInterval(int ms);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    std::function<void()> OnTimer;
    const std::string& Name() const { return name_; }

private:
    void restart();
    void fire();

    std::string name_;
    int interval_ = 1000;
    bool enabled_ = true;
    std::unique_ptr<ClockTimer> countdown_;
};

}  // namespace platform
