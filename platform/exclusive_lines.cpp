#include "platform/exclusive_lines.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>

#include <sys/ioctl.h>

namespace platform {

namespace {

// A slot a line: its descriptor plus one, or 0 when free. Lock-free atomics, so that a signal
// handler may read the table whatever the code it interrupted was doing to it.
constexpr std::size_t kMaxHeldLines = 64;
std::array<std::atomic<int>, kMaxHeldLines> heldLines{};
static_assert(std::atomic<int>::is_always_lock_free);

// The signals whose default action ends the process (the real-time ones come on top). SIGKILL and
// SIGSTOP cannot be caught.
constexpr std::array kEndingSignals{SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,   SIGBUS, SIGFPE,
                                    SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,   SIGSTKFLT,
                                    SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

// Only a signal at its default action: an ignored one stays ignored, and a handler someone else
// installed (a sanitizer's, say) is theirs.
void releaseOn(int signalNumber)
{
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0
        || current.sa_handler != SIG_DFL)
        return;
    // A fault the kernel raised (SIGSEGV and the like) is delivered again at once, now with its
    // default action, as the handler returns: the process ends by it as before, core dump included.
    struct sigaction action {};
    action.sa_handler = EndNowBySignal;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

}  // namespace

bool HoldExclusiveLine(int fd)
{
    for (auto& slot : heldLines) {
        int free = 0;
        if (slot.compare_exchange_strong(free, fd + 1))
            return true;
    }
    return false;
}

void ReleaseExclusiveLine(int fd)
{
    // Out of exclusive mode before the slot is freed: an ending in between finds it still held
    // and releases it again, which does no harm.
    ::ioctl(fd, TIOCNXCL);
    for (auto& slot : heldLines) {
        int held = fd + 1;
        slot.compare_exchange_strong(held, 0);
    }
}

// ioctl is a plain system call here, as tcsetattr (which POSIX lists as async-signal-safe) is.
void ReleaseExclusiveLines() noexcept
{
    for (const auto& slot : heldLines) {
        const int held = slot.load();
        if (held != 0)
            ::ioctl(held - 1, TIOCNXCL);
    }
}

void ReleaseExclusiveLinesOnEveryEnding()
{
    std::atexit(ReleaseExclusiveLines);
    for (const int signalNumber : kEndingSignals)
        releaseOn(signalNumber);
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
        releaseOn(signalNumber);
}

void EndNowBySignal(int signalNumber) noexcept
{
    ReleaseExclusiveLines();
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signalNumber, &byDefault, nullptr);
    raise(signalNumber);
}

}  // namespace platform
