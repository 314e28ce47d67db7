#pragma once
// SerialComm over termios. Port names resolve through ComNames, so what the port list shows is
// what opens.
//
// Handles: an open port's handle is its file descriptor plus one, so it is never 0 or
// INVALID_HANDLE_VALUE. Only handles this object handed out and has not closed are accepted;
// any other value fails without touching a descriptor.
#include "platform/comnames.h"
#include "platform/serial.h"

#include <set>

namespace platform {

class PosixSerial final : public SerialComm {
public:
    explicit PosixSerial(ComNames names = ComNames());
    ~PosixSerial() override;
    PosixSerial(const PosixSerial&) = delete;
    PosixSerial& operator=(const PosixSerial&) = delete;

    // Opens the node exclusively: flock(LOCK_EX|LOCK_NB) refuses a port another program holds
    // (root included), TIOCEXCL keeps further opens of the line out. The descriptor stays
    // non-blocking.
    HANDLE CreateFile(const std::string& portName) override;
    bool GetCommState(HANDLE h, DCB& dcb) override;
    // Raw mode with the DCB's speed, byte size, parity and stop bits, CLOCAL|CREAD, flow control
    // only as the DCB asks, VMIN=0 VTIME=0. Fails on a speed termios has no constant for, or when
    // the read-back shows the speed or byte size did not take.
    bool SetCommState(HANDLE h, const DCB& dcb) override;
    // TIOCMBIS/TIOCMBIC on RTS; a line without modem control (a pseudo-terminal) reports false.
    bool EscapeCommFunction(HANDLE h, std::uint32_t func) override;
    // Writes the bytes the line takes now and never waits: *written may be short of count when
    // the output buffer is full. False only on an error of the line.
    bool WriteFile(HANDLE h, const void* bytes, std::uint32_t count, std::uint32_t* written) override;
    // FIONREAD, and TIOCOUTQ while written bytes may still be queued: once the output queue has
    // been seen empty it stays so until the next write, and the receive poll's idle query costs
    // one call. The error word is always 0.
    bool ClearCommError(HANDLE h, std::uint32_t* errors, COMSTAT* stat) override;
    bool ReadFile(HANDLE h, void* buffer, std::uint32_t count, std::uint32_t* read) override;
    // Releases the lock and the exclusive mode and closes; true for any handle of ours, since
    // Linux frees the descriptor even when close reports an error.
    bool CloseHandle(HANDLE h) override;
    // A socket notifier on the descriptor, enabled only while armed. When it fires, FIONREAD
    // decides: bytes waiting make the call; a hung-up or failing line (readable for ever with
    // nothing to read) only disables it again, so it never wakes the loop twice per arming.
    std::unique_ptr<InputWatch> WatchInput(HANDLE h) override;

private:
    class Watch;

    // The descriptor behind a handle of ours, or -1.
    int descriptorOf(HANDLE h) const;

    ComNames names_;
    std::set<int> openDescriptors_;
    // Descriptors written to since their output queue was last seen empty.
    std::set<int> outputQueued_;
    // Live watches; closing a port silences those on its descriptor.
    std::set<Watch*> watches_;
};

}  // namespace platform
