#pragma once
// TTimer with the class library's rules: writing Interval or Enabled with a value different from
// the one held stops the countdown and, if the timer is then enabled, starts a new one of
// Interval milliseconds; writing the value already held changes nothing. OnTimer runs on the GUI
// thread; an exception it throws is shown by the application object.
//
// A polling handler that finds nothing to do may let its timer rest: the ticks that would find
// nothing are skipped until Wake() (something to do has arrived) or a longest rest has passed.
// The countdown keeps its beat: the tick after a rest falls where it would have fallen had the
// timer never rested, so a tick that has work sees the same state at the same time either way.
// Enabled and Interval are untouched by a rest; writing a new value restarts as always.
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

    // Skips ticks until Wake() or for at most maxMs; the next tick falls on the beat. Nothing
    // while disabled.
    void Rest(int maxMs);
    // Ends a rest at the next beat that comes after the last tick; nothing unless resting.
    void Wake();
    bool Resting() const { return resting_; }

    std::function<void()> OnTimer;
    const std::string& Name() const { return name_; }

private:
    void restart();
    void fire();
    // The first beat at or after clockUs that lies after the last tick.
    std::int64_t beatFrom(std::int64_t clockUs) const;

    std::string name_;
    int interval_ = 1000;
    bool enabled_ = true;
    Clock& clock_;
    std::unique_ptr<ClockTimer> countdown_;
    // The time of the last tick, or of the last (re)start: the beats fall Interval apart from it.
    std::int64_t beatUs_ = 0;
    bool resting_ = false;
    std::int64_t restEndUs_ = 0;
};

}  // namespace platform
