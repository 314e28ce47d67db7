// TTimer's restart rules and the manual clock that the console's tests run on.
#include "platform/clock_manual.h"
#include "platform/dialogs.h"
#include "platform/timer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using platform::ManualClock;
using platform::TTimer;

struct TimerTest : ::testing::Test {
    ManualClock clock;
    platform::ScopedClock useClock{clock};
    std::vector<std::int64_t> firedAtMs;

    void record(TTimer& timer)
    {
        timer.OnTimer = [this] { firedAtMs.push_back(clock.nowUs() / 1000); };
    }
};

TEST_F(TimerTest, FiresEveryIntervalWhileEnabled)
{
    TTimer timer("t", 500, true);
    record(timer);
    clock.advanceMs(1600);
    EXPECT_EQ(firedAtMs, (std::vector<std::int64_t>{500, 1000, 1500}));
}

TEST_F(TimerTest, StartsDisabledAsTheFormSetsIt)
{
    TTimer timer("t", 2, false);
    record(timer);
    clock.advanceMs(100);
    EXPECT_TRUE(firedAtMs.empty());
}

TEST_F(TimerTest, WritingTheHeldValueKeepsTheCountdown)
{
    TTimer timer("t", 360, true);
    record(timer);
    clock.advanceMs(200);
    timer.SetInterval(360);
    timer.SetEnabled(true);
    clock.advanceMs(200);
    EXPECT_EQ(firedAtMs, (std::vector<std::int64_t>{360}));
}

TEST_F(TimerTest, WritingANewIntervalRestartsTheCountdown)
{
    TTimer timer("t", 500, true);
    record(timer);
    clock.advanceMs(300);
    timer.SetInterval(360);
    clock.advanceMs(400);
    EXPECT_EQ(firedAtMs, (std::vector<std::int64_t>{660}));
}

TEST_F(TimerTest, DisableAndEnableStartsAFreshCountdown)
{
    TTimer timer("t", 100, true);
    record(timer);
    clock.advanceMs(50);
    timer.SetEnabled(false);
    clock.advanceMs(100);
    timer.SetEnabled(true);
    clock.advanceMs(150);
    EXPECT_EQ(firedAtMs, (std::vector<std::int64_t>{250}));
}

TEST_F(TimerTest, AHandlerThatStopsItsTimerFiresOnce)
{
    TTimer timer("t", 360, true);
    timer.OnTimer = [&] {
        firedAtMs.push_back(clock.nowUs() / 1000);
        timer.SetEnabled(false);
    };
    clock.advanceMs(2000);
    EXPECT_EQ(firedAtMs, (std::vector<std::int64_t>{360}));
}

TEST_F(TimerTest, TimersDueAtTheSameTimeFireInTheOrderTheyWereStarted)
{
    std::vector<int> order;
    TTimer first("a", 100, true);
    TTimer second("b", 100, true);
    first.OnTimer = [&] { order.push_back(1); };
    second.OnTimer = [&] { order.push_back(2); };
    clock.advanceMs(100);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(TimerTest, ABlockingWaitFiresNothingUntilTheLoopRunsAgain)
{
    TTimer timer("t", 10, true);
    record(timer);
    clock.sleepUs(50'000);
    EXPECT_TRUE(firedAtMs.empty());
    clock.runDue();
    ASSERT_EQ(firedAtMs.size(), 1u);
    EXPECT_EQ(firedAtMs[0], 50);
}

TEST_F(TimerTest, AnExceptionInTheHandlerIsShownAndTheTimerGoesOn)
{
    platform::ScriptedDialogBackend boxes;
    platform::ScopedDialogs useBoxes{boxes};
    TTimer timer("t", 100, true);
    timer.OnTimer = [&] {
        firedAtMs.push_back(clock.nowUs() / 1000);
        throw std::runtime_error("boom");
    };
    clock.advanceMs(250);
    EXPECT_EQ(firedAtMs, (std::vector<std::int64_t>{100, 200}));
    EXPECT_EQ(boxes.shown().size(), 2u);
}

// A rest skips the ticks in between; the tick after it falls on the countdown's beat, whether the
// rest is ended by Wake or runs out. Wake at the very time of the last tick waits for the next beat.
TEST_F(TimerTest, ARestSkipsTicksAndKeepsTheBeat)
{
    struct Case {
        const char* what;
        std::int64_t wakeAtUs;  // -1: no wake
        std::vector<std::int64_t> expectedMs;
    };
    const Case cases[] = {
        {"woken between beats", 9'300, {2, 4, 10, 12}},
        {"woken on a beat", 10'000, {2, 4, 10, 12}},
        {"woken at the resting tick's own time", 4'000, {2, 4, 6, 8, 10, 12}},
        {"never woken", -1, {2, 4}},
    };
    for (const Case& c : cases) {
        ManualClock local;
        platform::ScopedClock useLocal{local};
        std::vector<std::int64_t> fired;
        TTimer timer("t", 2, true);
        timer.OnTimer = [&] {
            fired.push_back(local.nowUs() / 1000);
            if (local.nowUs() == 4'000)
                timer.Rest(100);
        };
        if (c.wakeAtUs >= 0) {
            local.advanceUs(c.wakeAtUs);
            EXPECT_TRUE(timer.Resting()) << c.what;
            timer.Wake();
        }
        local.advanceUs(13'000 - local.nowUs());
        EXPECT_EQ(fired, c.expectedMs) << c.what;
        EXPECT_TRUE(timer.Enabled()) << c.what;
        EXPECT_EQ(timer.Interval(), 2) << c.what;
    }
}

TEST_F(TimerTest, ARestRunsOutOnTheBeatAndADisabledTimerStaysAsleep)
{
    TTimer timer("t", 2, true);
    timer.OnTimer = [&] {
        firedAtMs.push_back(clock.nowUs() / 1000);
        if (firedAtMs.size() == 1)
            timer.Rest(999);
    };
    clock.advanceMs(1005);
    EXPECT_EQ(firedAtMs, (std::vector<std::int64_t>{2, 1002, 1004}));

    timer.Rest(100);
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Resting());
    timer.Wake();
    clock.advanceMs(500);
    EXPECT_EQ(firedAtMs.size(), 3u);
}

}  // namespace

namespace {

// Real time: a rest ends at the wake, within about an interval, and skips every tick before it.
TEST(QtTimer, ARestEndsSoonAfterTheWake)
{
    platform::TTimer timer("t", 2, true);
    int ticks = 0;
    timer.OnTimer = [&] {
        if (++ticks == 1)
            timer.Rest(10'000);
    };
    QEventLoop rest;
    QTimer::singleShot(100, &rest, &QEventLoop::quit);
    rest.exec();
    ASSERT_EQ(ticks, 1);
    ASSERT_TRUE(timer.Resting());

    QElapsedTimer sinceWake;
    sinceWake.start();
    timer.Wake();
    QEventLoop woken;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (ticks > 1)
            woken.quit();
    });
    poll.start(0);
    QTimer::singleShot(1000, &woken, &QEventLoop::quit);
    woken.exec();
    EXPECT_GT(ticks, 1);
    EXPECT_LT(sinceWake.elapsed(), 500);  // 2 ms and the loop's latency on a loaded machine
}

// Real time: a handler that runs an event loop of its own (as a message box does) does not stop
// its own timer. Bounded: the inner loop runs 100 ms and needs only a few of its 2 ms ticks.
TEST(QtTimer, KeepsFiringWhileItsHandlerRunsAnEventLoop)
{
    platform::TTimer timer("t", 2, true);
    int ticks = 0;
    int ticksInsideTheLoop = 0;
    bool inLoop = false;
    timer.OnTimer = [&] {
        ++ticks;
        if (inLoop) {
            ++ticksInsideTheLoop;
            return;
        }
        if (ticks > 1)
            return;
        inLoop = true;
        const platform::NestedEventLoop nested;
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        inLoop = false;
    };
    QEventLoop outer;
    QTimer::singleShot(150, &outer, &QEventLoop::quit);
    outer.exec();
    EXPECT_GE(ticksInsideTheLoop, 3);
}

}  // namespace
