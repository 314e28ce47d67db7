#include "platform/quit_on_signals.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using platform::QuitOnSignals;

// A signal while a box's own loop runs inside the main loop ends both, and a box opened after it
// returns at once.
TEST(QuitOnSignals, ASignalEndsEveryRunningLoop)
{
    QuitOnSignals quitOnSignals;
    bool innerLoopEnded = false;
    int laterLoopResult = 0;
    QTimer::singleShot(0, [&] {
        QEventLoop box;
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        box.exec();
        innerLoopEnded = true;
        laterLoopResult = QEventLoop().exec();
    });
    // A bound, should the signal be lost: the loop must not run for ever.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    bound.start(20'000);

    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(innerLoopEnded);
    EXPECT_EQ(laterLoopResult, -1);
    EXPECT_EQ(quitOnSignals.Caught(), SIGTERM);
}

// A window that will not close (one that asks before it goes, say) does not hold the end off.
TEST(QuitOnSignals, ASignalEndsTheProgramEvenWhenAWindowRefusesToClose)
{
    class Stubborn : public QWidget {
    protected:
        void closeEvent(QCloseEvent* event) override { event->ignore(); }
    } window;
    window.show();
    QuitOnSignals quitOnSignals;
    QTimer::singleShot(0, [] { std::raise(SIGINT); });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    bound.start(20'000);

    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(quitOnSignals.Caught(), SIGINT);
}

TEST(QuitOnSignals, ASignalIgnoredFromTheStartStaysIgnoredAndHandlersAreRestored)
{
    const auto handlerOf = [](int signalNumber) {
        struct sigaction action {};
        sigaction(signalNumber, nullptr, &action);
        return action.sa_handler;
    };
    const auto previousHup = std::signal(SIGHUP, SIG_IGN);
    {
        const QuitOnSignals quitOnSignals;
        EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
        EXPECT_NE(handlerOf(SIGINT), SIG_DFL);
        EXPECT_NE(handlerOf(SIGTERM), SIG_DFL);
    }
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
    EXPECT_EQ(handlerOf(SIGINT), SIG_DFL);
    EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
    std::signal(SIGHUP, previousHup);
}

}  // namespace
