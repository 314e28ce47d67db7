#pragma once
// The serial lines this process holds in exclusive mode (TIOCEXCL). However the process ends, the
// kernel drops its port locks, and a device's exclusive flag goes with its last close; but a
// pseudo-terminal keeps the flag for as long as its other side is open, and the next program is
// refused the line until somebody clears it. So every ending the process can still act on clears
// the flag first: closing the port, exit() (Qt's own on a lost X connection included), and every
// signal that ends the process. Only SIGKILL is beyond reach.
namespace platform {

// Records a descriptor that is about to be put in exclusive mode. False when the table is full: the
// line must then not be put in exclusive mode, since an ending could not release it.
bool HoldExclusiveLine(int fd);

// Takes the line out of exclusive mode and forgets it; called before the descriptor is closed.
void ReleaseExclusiveLine(int fd);

// Takes every held line out of exclusive mode. Async-signal-safe.
void ReleaseExclusiveLines() noexcept;

// From now on exit() and every signal that ends the process at its default action release the
// held lines first; the process then ends as it would have. A signal ignored at this point stays
// ignored, and one with a handler keeps it. Call once, early in main.
void ReleaseExclusiveLinesOnEveryEnding();

// Releases the held lines and ends the process by the signal with its default action, at once.
// Async-signal-safe: meant for signal handlers. Inside a handler of that same signal the process
// ends as the handler returns.
void EndNowBySignal(int signalNumber) noexcept;

}  // namespace platform
