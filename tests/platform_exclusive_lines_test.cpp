// The table of lines held in exclusive mode, which every ending of the program releases, and what
// the program's endings are given to do. How the program really ends is tested on the program
// itself (program_signals_test).
#include "platform/exclusive_lines.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using namespace platform;

// A pseudo-terminal's slave held in exclusive mode, as the serial back end holds a port; the
// master stays open, so the flag stays until somebody clears it.
class ExclusiveLine {
public:
    ExclusiveLine()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ >= 0 && HoldExclusiveLine(slave_))
            ::ioctl(slave_, TIOCEXCL);
    }
    ~ExclusiveLine()
    {
        ReleaseExclusiveLine(slave_);
        ::close(slave_);
        ::close(master_);
    }

    int fd() const { return slave_; }
    bool exclusive() const
    {
        int exclusive = 0;
        return ::ioctl(slave_, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

TEST(ExclusiveLines, ReleasingAllTakesEveryHeldLineOutOfExclusiveModeAndReleasingOneForgetsIt)
{
    ExclusiveLine first;
    ExclusiveLine second;
    ASSERT_TRUE(first.exclusive() && second.exclusive());

    ReleaseExclusiveLines();
    EXPECT_FALSE(first.exclusive());
    EXPECT_FALSE(second.exclusive());

    // A line released on its own is no longer held: putting it back in exclusive mode by hand is
    // nothing the table undoes.
    ReleaseExclusiveLine(first.fd());
    ::ioctl(first.fd(), TIOCEXCL);
    ::ioctl(second.fd(), TIOCEXCL);
    ReleaseExclusiveLines();
    EXPECT_TRUE(first.exclusive());
    EXPECT_FALSE(second.exclusive());
    ::ioctl(first.fd(), TIOCNXCL);
}

TEST(ExclusiveLines, AFullTableRefusesTheNextLineUntilOneIsReleased)
{
    // Descriptor numbers far above any this process has open: only the table is exercised.
    constexpr int kFirstUnused = 1'000'000;
    std::vector<int> held;
    for (int fd = kFirstUnused; HoldExclusiveLine(fd); ++fd)
        held.push_back(fd);
    ASSERT_FALSE(held.empty());

    EXPECT_FALSE(HoldExclusiveLine(kFirstUnused - 1));
    ReleaseExclusiveLine(held.back());
    EXPECT_TRUE(HoldExclusiveLine(kFirstUnused - 1));

    held.back() = kFirstUnused - 1;
    for (const int fd : held)
        ReleaseExclusiveLine(fd);
}

// Only signals at their default action are taken over: an ignored one stays ignored, and a
// handler installed by somebody else is kept.
TEST(ExclusiveLines, EveryEndingTakesOverOnlySignalsAtTheirDefaultAction)
{
    const auto handlerOf = [](int signalNumber) {
        struct sigaction action {};
        sigaction(signalNumber, nullptr, &action);
        return action.sa_handler;
    };
    const auto own = [](int) {};
    std::signal(SIGUSR1, SIG_IGN);
    std::signal(SIGUSR2, own);
    std::signal(SIGQUIT, SIG_DFL);

    ReleaseExclusiveLinesOnEveryEnding();
    EXPECT_EQ(handlerOf(SIGUSR1), SIG_IGN);
    EXPECT_EQ(handlerOf(SIGUSR2), static_cast<void (*)(int)>(own));
    EXPECT_NE(handlerOf(SIGQUIT), SIG_DFL);
    EXPECT_NE(handlerOf(SIGRTMAX), SIG_DFL);
    EXPECT_EQ(handlerOf(SIGCHLD), SIG_DFL);
}

}  // namespace
