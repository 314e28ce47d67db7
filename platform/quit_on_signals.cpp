#include "platform/quit_on_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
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

void writeSignalNumber(int signalNumber)
{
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
    action.sa_handler = writeSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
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
}

void QuitOnSignals::onSignalPending()
{
    unsigned char byte = 0;
    while (::read(signalPipe[0], &byte, 1) == 1) {
        if (caught_ == 0)
            caught_ = byte;
    }
    // exit, not quit: quit asks the windows first, and an open box would keep the loop running.
    // exit ends every loop of the thread, and a box opened after it returns at once.
    if (caught_ != 0)
        QCoreApplication::exit(0);
}

void EndBySignal(int signalNumber)
{
    if (signalNumber == 0)
        return;
    std::fflush(nullptr);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

}  // namespace platform
