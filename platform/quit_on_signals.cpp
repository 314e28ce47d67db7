#include "platform/quit_on_signals.h"

#include "platform/exclusive_lines.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::array<int, 3> kQuitSignals{SIGINT, SIGTERM, SIGHUP};

// Read end, write end. Non-blocking: the handler never waits, and a full pipe already holds a
// signal the loop has yet to read.
int signalPipe[2] = {-1, -1};
struct sigaction previousActions[kQuitSignals.size()];
// The first signal that came; the handler claims it with one atomic step.
std::atomic<int> firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onQuitSignal(int signalNumber)
{
    int none = 0;
    if (!firstSignal.compare_exchange_strong(none, signalNumber)) {
        EndNowBySignal(signalNumber);
        return;
    }
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

QuitOnSignals::QuitOnSignals()
{
    if (!QCoreApplication::instance())
        qFatal("QuitOnSignals needs the application object made before it");
    if (signalPipe[0] >= 0)
        qFatal("QuitOnSignals is installed already");
    if (::pipe2(signalPipe, O_NONBLOCK | O_CLOEXEC) < 0)
        qFatal("Cannot make the signal pipe: %s", std::strerror(errno));

    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { onSignalPending(); });

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    // One handler at a time: a second signal waits for the first to be claimed.
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kQuitSignals)
        sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kQuitSignals.size(); ++i) {
        sigaction(kQuitSignals[i], nullptr, &previousActions[i]);
        // A signal ignored from the start (nohup, a background job) stays ignored.
        if (previousActions[i].sa_handler != SIG_IGN)
            sigaction(kQuitSignals[i], &action, nullptr);
    }
}

QuitOnSignals::~QuitOnSignals()
{
    for (std::size_t i = 0; i < kQuitSignals.size(); ++i)
        sigaction(kQuitSignals[i], &previousActions[i], nullptr);
    notifier_.reset();
    for (int& fd : signalPipe) {
        ::close(fd);
        fd = -1;
    }
    firstSignal = 0;
}

int QuitOnSignals::Caught() const
{
    return firstSignal;
}

void QuitOnSignals::onSignalPending()
{
    unsigned char byte = 0;
    while (::read(signalPipe[0], &byte, 1) == 1) {
    }
    // exit, not quit: quit asks every window to close first and is dropped when one refuses, but a
    // signal must end the program whatever its windows say. exit ends every loop of the thread, a
    // box's included, and a loop started after it returns at once.
    QCoreApplication::exit(0);
}

void EndBySignal(int signalNumber)
{
    if (signalNumber == 0)
        return;
    std::fflush(nullptr);
    EndNowBySignal(signalNumber);
}

}  // namespace platform
