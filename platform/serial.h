#pragma once
// The serial-communications calls the console makes, with the names and meanings of the
// operating-system API it was written against. Two implementations: PosixSerial (termios)
// and FakeSerial (tests).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Pointer-sized port handle. 0 means "no port"; INVALID_HANDLE_VALUE (all bits set) is what
// a failed open hands back. An open port never gets either value.
using HANDLE = std::intptr_t;
inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// Line settings. Only the fields the console reads or writes.
struct DCB {
    std::uint32_t BaudRate = 0;
    std::uint8_t ByteSize = 0;
    std::uint8_t Parity = 0;    // 0 = none
    std::uint8_t StopBits = 0;  // 0 = one stop bit
    bool fOutxCtsFlow = false;
    bool fOutxDsrFlow = false;
    bool fDsrSensitivity = false;
    bool fOutX = false;
    bool fInX = false;
    std::uint8_t fDtrControl = 0;
    std::uint8_t fRtsControl = 0;
};

// Queue status as reported by ClearCommError.
struct COMSTAT {
    std::uint32_t cbInQue = 0;   // bytes received, not yet read
    std::uint32_t cbOutQue = 0;  // bytes written, not yet sent
};

inline constexpr std::uint32_t SETRTS = 3;
inline constexpr std::uint32_t CLRRTS = 4;

// Tells a receive poll when bytes have arrived, so that it can sleep while the line is silent.
class InputWatch {
public:
    virtual ~InputWatch() = default;
    // Calls ready once, on the GUI thread, when bytes wait in the port's input queue, from the
    // event loop and at its next turn if some wait already. Arming again replaces a call not yet
    // made. A line that reports itself readable with no bytes to read (hung up, in error) makes
    // no call: the watch goes quiet until it is armed again.
    virtual void Arm(std::function<void()> ready) = 0;
};

class SerialComm {
public:
    virtual ~SerialComm() = default;

    // Exclusive open of a port by its name ("\\.\COM7"); INVALID_HANDLE_VALUE on failure.
    virtual HANDLE CreateFile(const std::string& portName) = 0;
    virtual bool GetCommState(HANDLE h, DCB& dcb) = 0;
    virtual bool SetCommState(HANDLE h, const DCB& dcb) = 0;
    // SETRTS or CLRRTS.
    virtual bool EscapeCommFunction(HANDLE h, std::uint32_t func) = 0;
    virtual bool WriteFile(HANDLE h, const void* bytes, std::uint32_t count, std::uint32_t* written) = 0;
    virtual bool ClearCommError(HANDLE h, std::uint32_t* errors, COMSTAT* stat) = 0;
    // Reads up to count bytes that are already waiting; never blocks for more.
    virtual bool ReadFile(HANDLE h, void* buffer, std::uint32_t count, std::uint32_t* read) = 0;
    virtual bool CloseHandle(HANDLE h) = 0;
    // A watch on an open port's input; for any other handle, and once the port is closed, it
    // never calls. The watch must not outlive this object.
    virtual std::unique_ptr<InputWatch> WatchInput(HANDLE h) = 0;
};

}  // namespace platform
