#pragma once
// A scriptable SerialComm for tests, on the clock it is given. It models one line: the ports
// added with addPort() are names that can be opened (one open at a time each), and every open
// port shares the same input, output queue and RTS line.
//
// - Input: feed() bytes now or feedAt() a time; they arrive in time order and only bytes whose
//   time has come are visible to ClearCommError and ReadFile.
// - Output: every WriteFile is logged and queued; the queue drains at drainBytesPerSecond on
//   the clock, each frame behind what is still queued. With an output capacity set, a write
//   takes only the bytes that still fit, as a non-blocking descriptor does.
// - Failures: failAlways()/failNext() make calls of one operation fail. A failed call is logged
//   and changes nothing (a failed CloseHandle leaves the port open).
// - Input watches call at the clock time the first waiting byte becomes visible, as a readiness
//   signal on a real line does, and only while a status query would succeed (a line whose
//   queries fail for good, as a hung-up one, makes no call). Arming is not logged.
// - Every call, failed or not, goes into the log with the clock's time.
#include "platform/clock.h"
#include "platform/serial.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {

class FakeSerial final : public SerialComm {
public:
    using Bytes = std::vector<std::uint8_t>;

    enum class Op { CreateFile, GetCommState, SetCommState, EscapeCommFunction, WriteFile, ClearCommError, ReadFile, CloseHandle, Count };

    struct Call {
        std::int64_t timeUs = 0;
        Op op = Op::CreateFile;
        HANDLE handle = 0;      // the handle passed in; for CreateFile the one handed out
        bool ok = false;
        Bytes bytes;            // WriteFile: the bytes taken; ReadFile: the bytes delivered
        std::uint32_t value = 0;  // EscapeCommFunction: func; ReadFile, WriteFile: the count asked for
        std::string portName;   // CreateFile: the name asked for
    };

    struct RtsChange {
        std::int64_t timeUs = 0;
        bool set = false;
    };

    explicit FakeSerial(Clock& clock);

    // Ports: the exact names CreateFile accepts ("\\.\COM5"). A held port refuses to open, as
    // if another program had it.
    void addPort(const std::string& name);
    void holdPort(const std::string& name, bool held = true);

    // Failures on demand: every call of op fails while failAlways is on; failNext makes the next
    // `times` calls of op fail.
    void failAlways(Op op, bool fail);
    void failNext(Op op, int times = 1);

    // Input. pending() counts bytes fed and not yet read, visible or not.
    void feed(const Bytes& bytes);
    void feedAt(std::int64_t timeUs, const Bytes& bytes);
    std::size_t pending() const { return input_.size(); }
    // The next `times` ReadFile calls deliver at most maxBytes each.
    void shortReads(std::uint32_t maxBytes, int times = 1);

    // The readiness wait fails: no input watch calls (the poll learns of input only by asking).
    void breakInputWatches(bool broken) { watchesBroken_ = broken; }

    // Output. 0 bytes a second: the queue never drains.
    void setDrainBytesPerSecond(double bytesPerSecond);
    // The most bytes the output queue holds; further bytes are not taken (short write).
    void setOutputCapacity(std::uint32_t bytes) { outputCapacity_ = bytes; }

    // Line settings: what GetCommState reports (a successful SetCommState changes it too) and
    // the last DCB SetCommState accepted.
    void setReportedState(const DCB& dcb) { reportedState_ = dcb; }
    const DCB& reportedState() const { return reportedState_; }
    const std::optional<DCB>& appliedState() const { return appliedState_; }

    // RTS: its level now (low until the first SETRTS) and every successful SETRTS/CLRRTS with its time.
    bool rts() const { return rts_; }
    const std::vector<RtsChange>& rtsChanges() const { return rtsChanges_; }

    const std::vector<Call>& log() const { return log_; }
    // Without the log a long run costs no memory; the calls still happen as they would.
    void setLogging(bool on) { logging_ = on; }
    // The bytes of each successful WriteFile in the log, in order.
    std::vector<Bytes> writes() const;
    void clearLog() { log_.clear(); }

    // Whether any port is open.
    bool isOpen() const;
    // Successful opens so far.
    int openCount() const { return openCount_; }

    HANDLE CreateFile(const std::string& portName) override;
    bool GetCommState(HANDLE h, DCB& dcb) override;
    bool SetCommState(HANDLE h, const DCB& dcb) override;
    bool EscapeCommFunction(HANDLE h, std::uint32_t func) override;
    bool WriteFile(HANDLE h, const void* bytes, std::uint32_t count, std::uint32_t* written) override;
    bool ClearCommError(HANDLE h, std::uint32_t* errors, COMSTAT* stat) override;
    bool ReadFile(HANDLE h, void* buffer, std::uint32_t count, std::uint32_t* read) override;
    bool CloseHandle(HANDLE h) override;
    std::unique_ptr<InputWatch> WatchInput(HANDLE h) override;

private:
    class Watch;

    struct Port {
        bool held = false;
        HANDLE openHandle = 0;  // 0 while closed
    };
    struct Failures {
        bool always = false;
        int next = 0;
    };
    struct TimedByte {
        std::int64_t timeUs;
        std::uint8_t byte;
    };

    // Consumes one injected failure of op, if any.
    bool injectedFailure(Op op);
    // The open port a handle belongs to, or nullptr.
    Port* portOf(HANDLE h);
    bool isOurs(HANDLE h) { return portOf(h) != nullptr; }
    Call& record(Op op, HANDLE h, bool ok);
    Failures& failuresOf(Op op) { return failures_[static_cast<std::size_t>(op)]; }
    std::size_t visibleInput();
    double queuedOutput();
    // Whether a watch on h may call now: bytes visible, the status query not failing for good.
    bool inputReadable(HANDLE h);

    Clock& clock_;
    std::map<std::string, Port> ports_;
    std::array<Failures, static_cast<std::size_t>(Op::Count)> failures_{};
    HANDLE nextHandle_ = 0x100;
    int openCount_ = 0;

    std::deque<TimedByte> input_;
    std::uint32_t shortReadLimit_ = 0;
    int shortReadsLeft_ = 0;

    // The output queue: queuedAtMark_ bytes at markUs_, draining since at drainBytesPerSecond_.
    double drainBytesPerSecond_ = 480;
    std::uint32_t outputCapacity_ = UINT32_MAX;
    double queuedAtMark_ = 0;
    std::int64_t markUs_ = 0;

    DCB reportedState_;
    std::optional<DCB> appliedState_;
    bool rts_ = false;
    std::vector<RtsChange> rtsChanges_;
    std::vector<Call> log_;
    std::set<Watch*> watches_;
    bool watchesBroken_ = false;
    bool logging_ = true;
    // The call just made, while the log is off.
    Call unlogged_;
};

}  // namespace platform
