/*
 * A scriptable SerialComm for tests. Each operation first consumes any injected failure for its
 * Op, then checks that the handle belongs to an open port, and logs a Call through record(). Input
 * is a deque of timed bytes kept in time order, so the bytes already visible are always its front
 * part. Output is modelled as a level at a mark that drains linearly from there, and each write
 * moves the mark. Watches register with the FakeSerial so that feedAt can reschedule them, and
 * each one's clock timer calls due() when the earliest byte becomes visible.
 */
#include "platform/serial_fake.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace platform {

namespace {

// Below this, a remainder of the output queue is rounding, not a byte still on its way.
constexpr double kByteEpsilon = 1e-9;

// What GetCommState reports until a SetCommState or setReportedState: 9600 baud, 8 bits, parity
// and stop-bit codes 0, DTR and RTS control 1.
DCB freshPortState()
{
    DCB dcb;
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.fDtrControl = 1;
    dcb.fRtsControl = 1;
    return dcb;
}

}  // namespace

// A watch must not outlive its FakeSerial, since its destructor removes it from the serial's set.
class FakeSerial::Watch final : public InputWatch {
public:
    Watch(FakeSerial& serial, HANDLE h)
        : serial_(serial), handle_(h), timer_(serial.clock_.createTimer([this] { due(); }))
    {
        serial_.watches_.insert(this);
    }
    ~Watch() override { serial_.watches_.erase(this); }

    void Arm(std::function<void()> ready) override
    {
        ready_ = std::move(ready);
        inputFed();
    }

    // Input was fed or the watch armed: call when the first waiting byte becomes visible.
    void inputFed()
    {
        if (ready_ && !serial_.input_.empty())
            timer_->fireOnceAt(serial_.input_.front().timeUs);
    }

private:
    void due()
    {
        if (!ready_)
            return;
        if (serial_.inputReadable(handle_)) {
            // ready_ is cleared before the call, so the callback can re-arm without its new
            // callback being wiped afterwards.
            const auto ready = std::exchange(ready_, nullptr);
            ready();
        } else if (serial_.visibleInput() == 0) {
            // The bytes it was due for have been taken: wait for the next.
            inputFed();
        } else {
            // Readable, but the line cannot be asked: quiet until armed again.
            ready_ = nullptr;
        }
    }

    FakeSerial& serial_;
    HANDLE handle_;
    std::unique_ptr<ClockTimer> timer_;
    std::function<void()> ready_;
};

FakeSerial::FakeSerial(Clock& clock)
    : clock_(clock)
    , reportedState_(freshPortState())
{
}

void FakeSerial::addPort(const std::string& name)
{
    // operator[] adds a closed, unheld port; adding a name again leaves that port as it was.
    ports_[name];
}

void FakeSerial::holdPort(const std::string& name, bool held)
{
    // An unknown name is added here as well.
    ports_[name].held = held;
}

void FakeSerial::failAlways(Op op, bool fail)
{
    failuresOf(op).always = fail;
}

void FakeSerial::failNext(Op op, int times)
{
    // This replaces the pending count rather than adding to it.
    failuresOf(op).next = times;
}

void FakeSerial::feed(const Bytes& bytes)
{
    feedAt(clock_.nowUs(), bytes);
}

void FakeSerial::feedAt(std::int64_t timeUs, const Bytes& bytes)
{
    // Bytes arrive in time order; bytes fed for the same time keep the order they were fed in.
    auto at = std::upper_bound(input_.begin(), input_.end(), timeUs,
                               [](std::int64_t t, const TimedByte& b) { return t < b.timeUs; });
    // upper_bound places the bytes after any already fed for the same time, and std::next keeps
    // each new byte after the one before it. Example: times {10,20,30} with feedAt(20,{a,b}) give
    // {10,20,a,b,30}.
    for (std::uint8_t byte : bytes)
        at = std::next(input_.insert(at, TimedByte{timeUs, byte}));
    for (Watch* watch : watches_)
        watch->inputFed();
}

void FakeSerial::shortReads(std::uint32_t maxBytes, int times)
{
    shortReadLimit_ = maxBytes;
    shortReadsLeft_ = times;
}

void FakeSerial::setDrainBytesPerSecond(double bytesPerSecond)
{
    // The queue is re-marked at its current level, so the new rate applies only from now on.
    queuedAtMark_ = queuedOutput();
    markUs_ = clock_.nowUs();
    drainBytesPerSecond_ = bytesPerSecond;
}

std::vector<FakeSerial::Bytes> FakeSerial::writes() const
{
    std::vector<Bytes> frames;
    for (const Call& call : log_) {
        if (call.op == Op::WriteFile && call.ok)
            frames.push_back(call.bytes);
    }
    return frames;
}

bool FakeSerial::isOpen() const
{
    return std::any_of(ports_.begin(), ports_.end(), [](const auto& entry) { return entry.second.openHandle != 0; });
}

FakeSerial::Port* FakeSerial::portOf(HANDLE h)
{
    for (auto& [name, port] : ports_) {
        // Closed ports hold 0, so handle 0 must not be allowed to match one of them.
        if (h != 0 && port.openHandle == h)
            return &port;
    }
    return nullptr;
}

bool FakeSerial::injectedFailure(Op op)
{
    Failures& f = failuresOf(op);
    // The count still runs down while always is on; failNext(op, 2) fails exactly the next two
    // calls.
    const bool fail = f.always || f.next > 0;
    if (f.next > 0)
        --f.next;
    return fail;
}

FakeSerial::Call& FakeSerial::record(Op op, HANDLE h, bool ok)
{
    // With logging off, every call overwrites unlogged_; the fields are reset because that record
    // is reused.
    Call& call = logging_ ? log_.emplace_back() : unlogged_;
    call.timeUs = clock_.nowUs();
    call.op = op;
    call.handle = h;
    call.ok = ok;
    call.bytes.clear();
    call.value = 0;
    call.portName.clear();
    return call;
}

std::size_t FakeSerial::visibleInput()
{
    // The input is in time order: the bytes whose time has come are the front part of it, and
    // mostly all of it.
    const std::int64_t now = clock_.nowUs();
    // Fast path: if the last byte has arrived, all of them have, so no search is needed.
    if (input_.empty() || input_.back().timeUs <= now)
        return input_.size();
    const auto arrived = std::upper_bound(input_.begin(), input_.end(), now,
                                          [](std::int64_t t, const TimedByte& b) { return t < b.timeUs; });
    return static_cast<std::size_t>(arrived - input_.begin());
}

bool FakeSerial::inputReadable(HANDLE h)
{
    // Only a permanent ClearCommError failure silences watches; a failNext one does not.
    return !watchesBroken_ && isOurs(h) && !failuresOf(Op::ClearCommError).always && visibleInput() > 0;
}

double FakeSerial::queuedOutput()
{
    // The drain is linear from the mark. Example: 48 bytes at the mark, 480 bytes a second, 50 ms
    // later: 48 − 24 = 24 bytes; the level never goes below 0.
    const double drained = static_cast<double>(clock_.nowUs() - markUs_) * drainBytesPerSecond_ / 1e6;
    return std::max(0.0, queuedAtMark_ - drained);
}

HANDLE FakeSerial::CreateFile(const std::string& portName)
{
    const auto port = ports_.find(portName);
    // The injected failure is consumed even when the name is unknown, held or already open.
    const bool ok = !injectedFailure(Op::CreateFile) && port != ports_.end() && !port->second.held
        && port->second.openHandle == 0;
    // Handles count up from 0x100 and are never reused, so none is 0 or −1.
    const HANDLE h = ok ? nextHandle_++ : INVALID_HANDLE_VALUE;
    if (ok) {
        port->second.openHandle = h;
        ++openCount_;
    }
    record(Op::CreateFile, h, ok).portName = portName;
    return h;
}

bool FakeSerial::GetCommState(HANDLE h, DCB& dcb)
{
    const bool ok = !injectedFailure(Op::GetCommState) && isOurs(h);
    if (ok)
        dcb = reportedState_;
    record(Op::GetCommState, h, ok);
    return ok;
}

bool FakeSerial::SetCommState(HANDLE h, const DCB& dcb)
{
    const bool ok = !injectedFailure(Op::SetCommState) && isOurs(h);
    if (ok) {
        // appliedState_ changes only here; reportedState_ can also be set directly.
        appliedState_ = dcb;
        reportedState_ = dcb;
    }
    record(Op::SetCommState, h, ok);
    return ok;
}

bool FakeSerial::EscapeCommFunction(HANDLE h, std::uint32_t func)
{
    // A func other than SETRTS or CLRRTS fails, but it is still logged with its value.
    const bool ok = !injectedFailure(Op::EscapeCommFunction) && isOurs(h) && (func == SETRTS || func == CLRRTS);
    if (ok) {
        rts_ = func == SETRTS;
        rtsChanges_.push_back({clock_.nowUs(), rts_});
    }
    record(Op::EscapeCommFunction, h, ok).value = func;
    return ok;
}

bool FakeSerial::WriteFile(HANDLE h, const void* bytes, std::uint32_t count, std::uint32_t* written)
{
    const bool ok = !injectedFailure(Op::WriteFile) && isOurs(h);
    const double queued = queuedOutput();
    // A half-drained byte still takes room: with capacity 16 and 12.5 bytes queued, room is 3. The
    // epsilon stops a rounding error like 3.9999999 from counting as 3.
    const auto room = static_cast<std::uint32_t>(std::max(0.0, std::floor(outputCapacity_ - queued + kByteEpsilon)));
    const std::uint32_t taken = ok ? std::min(count, room) : 0;
    if (written)
        *written = taken;
    Call& call = record(Op::WriteFile, h, ok);
    call.value = count;
    if (ok) {
        const auto* first = static_cast<const std::uint8_t*>(bytes);
        call.bytes.assign(first, first + taken);
        // New bytes join the queue behind what is still there; a failed write leaves the mark
        // alone.
        queuedAtMark_ = queued + taken;
        markUs_ = clock_.nowUs();
    }
    return ok;
}

bool FakeSerial::ClearCommError(HANDLE h, std::uint32_t* errors, COMSTAT* stat)
{
    const bool ok = !injectedFailure(Op::ClearCommError) && isOurs(h);
    if (ok && errors)
        *errors = 0;
    if (ok && stat) {
        stat->cbInQue = static_cast<std::uint32_t>(visibleInput());
        // A partly sent byte counts as queued (0.3 gives 1), while a tiny leftover below the
        // epsilon counts as none.
        stat->cbOutQue = static_cast<std::uint32_t>(std::ceil(queuedOutput() - kByteEpsilon));
    }
    record(Op::ClearCommError, h, ok);
    return ok;
}

bool FakeSerial::ReadFile(HANDLE h, void* buffer, std::uint32_t count, std::uint32_t* read)
{
    const bool ok = !injectedFailure(Op::ReadFile) && isOurs(h);
    std::size_t n = 0;
    if (ok) {
        n = std::min<std::size_t>(count, visibleInput());
        if (shortReadsLeft_ > 0) {
            n = std::min<std::size_t>(n, shortReadLimit_);
            --shortReadsLeft_;
        }
    }
    Call& call = record(Op::ReadFile, h, ok);
    call.value = count;
    for (std::size_t i = 0; i < n; ++i) {
        call.bytes.push_back(input_.front().byte);
        input_.pop_front();
    }
    // Copying from call.bytes works with the log off too, because unlogged_ holds the bytes; a
    // failed read copies nothing.
    std::copy(call.bytes.begin(), call.bytes.end(), static_cast<std::uint8_t*>(buffer));
    if (read)
        *read = static_cast<std::uint32_t>(n);
    return ok;
}

bool FakeSerial::CloseHandle(HANDLE h)
{
    // An injected failure leaves the port open.
    Port* port = injectedFailure(Op::CloseHandle) ? nullptr : portOf(h);
    const bool ok = port != nullptr;
    if (ok)
        port->openHandle = 0;
    record(Op::CloseHandle, h, ok);
    return ok;
}

std::unique_ptr<InputWatch> FakeSerial::WatchInput(HANDLE h)
{
    // Any handle is accepted; on a handle that is not open, inputReadable is false, so the watch
    // never calls.
    return std::make_unique<Watch>(*this, h);
}

}  // namespace platform
