#pragma once
// Ctrl+C in the terminal (SIGINT), kill (SIGTERM) and a closed terminal (SIGHUP) end the program
// the way closing its window does: the event loop ends and the ordinary teardown closes the port,
// so the line is left unlocked and not exclusive. The handler only writes the signal's number to
// a pipe; a socket notifier reads it on the GUI thread and ends every running event loop, an open
// box's included. Any of them again before the teardown is over (a closing terminal sends two
// SIGHUPs a few milliseconds apart; an impatient technician presses Ctrl+C twice) ends the
// process at once, with the held lines released first.
#include <memory>

class QSocketNotifier;

namespace platform {

class QuitOnSignals {
public:
    // Needs the QCoreApplication; one at a time.
    QuitOnSignals();
    // Puts the previous handlers back.
    ~QuitOnSignals();
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

    // The first signal that came, or 0.
    int Caught() const;

private:
    void onSignalPending();

    std::unique_ptr<QSocketNotifier> notifier_;
};

// After the teardown: ends the process by the signal with its default action, so that the shell
// sees how the program ended. Returns at once for 0.
void EndBySignal(int signalNumber);

}  // namespace platform
