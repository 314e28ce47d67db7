#include "platform/serial_posix.h"

#include "platform/exclusive_lines.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

struct BaudConstant {
    std::uint32_t rate;
    speed_t constant;
};

constexpr std::array<BaudConstant, 30> kBaudConstants{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

std::optional<speed_t> speedForRate(std::uint32_t rate)
{
    const auto it = std::find_if(kBaudConstants.begin(), kBaudConstants.end(),
                                 [rate](const BaudConstant& b) { return b.rate == rate; });
    return it == kBaudConstants.end() ? std::nullopt : std::optional<speed_t>(it->constant);
}

std::uint32_t rateForSpeed(speed_t speed)
{
    const auto it = std::find_if(kBaudConstants.begin(), kBaudConstants.end(),
                                 [speed](const BaudConstant& b) { return b.constant == speed; });
    return it == kBaudConstants.end() ? 0 : it->rate;
}

std::optional<tcflag_t> sizeFlagForByteSize(std::uint8_t byteSize)
{
    switch (byteSize) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default: return std::nullopt;
    }
}

std::uint8_t byteSizeForFlags(tcflag_t cflag)
{
    switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

// DCB codes: Parity 0 none, 1 odd, 2 even; StopBits 0 one, 2 two (1.5 has no termios form).
constexpr std::uint8_t kNoParity = 0;
constexpr std::uint8_t kOddParity = 1;
constexpr std::uint8_t kEvenParity = 2;
constexpr std::uint8_t kOneStopBit = 0;
constexpr std::uint8_t kTwoStopBits = 2;

// The DCB's framing and flow control as termios flags, on top of raw mode.
bool applyDcb(termios& tio, const DCB& dcb)
{
    const auto speed = speedForRate(dcb.BaudRate);
    const auto sizeFlag = sizeFlagForByteSize(dcb.ByteSize);
    if (!speed || !sizeFlag || dcb.Parity > kEvenParity || (dcb.StopBits != kOneStopBit && dcb.StopBits != kTwoStopBits))
        return false;

    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= *sizeFlag | CLOCAL | CREAD;
    if (dcb.Parity != kNoParity)
        tio.c_cflag |= PARENB | (dcb.Parity == kOddParity ? PARODD : 0);
    if (dcb.StopBits == kTwoStopBits)
        tio.c_cflag |= CSTOPB;
    if (dcb.fOutxCtsFlow)
        tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (dcb.fOutX)
        tio.c_iflag |= IXON;
    if (dcb.fInX)
        tio.c_iflag |= IXOFF;
    // Reads hand back what is waiting and never wait for more.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return cfsetispeed(&tio, *speed) == 0 && cfsetospeed(&tio, *speed) == 0;
}

// The console's box says only that the port could not be opened; a technician who started it
// from a terminal sees why here.
void reportPortFailure(const char* what, const std::string& port, const std::string& reason)
{
    std::fprintf(stderr, "%s %s: %s\n", what, port.c_str(), reason.c_str());
}

// A lock another program holds (flock) and a line in exclusive mode (TIOCEXCL) both mean the
// port is in use; anything else is the system's own words.
std::string openFailureReason(int error)
{
    if (error == EWOULDBLOCK || error == EBUSY)
        return "another program holds the port";
    return std::strerror(error);
}

constexpr int kMaxLinkHops = 40;

// The node a link leads to through any chain of links, also when that node is missing (a pinned
// adapter that is unplugged).
std::filesystem::path linkTarget(const std::filesystem::path& link)
{
    std::error_code error;
    const auto resolved = std::filesystem::canonical(link, error);
    if (!error)
        return resolved;
    std::filesystem::path at = link;
    for (int hop = 0; hop < kMaxLinkHops && std::filesystem::is_symlink(at, error); ++hop) {
        const auto target = std::filesystem::read_symlink(at, error);
        if (error)
            break;
        at = (at.parent_path() / target).lexically_normal();
    }
    return at;
}

// The node as the port list shows it: a pinned link names the device it leads to as well.
std::string describeNode(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error))
        return path;
    return path + " -> " + linkTarget(path).string();
}

// Why a pinned entry is no port: what it leads to is missing, or is no device (a directory).
std::string pinnedEntryFailureReason(const std::string& entry)
{
    std::error_code error;
    return std::filesystem::exists(entry, error) ? "not a serial device" : "no such device";
}

HANDLE handleOf(int fd)
{
    return static_cast<HANDLE>(fd) + 1;
}

}  // namespace

class PosixSerial::Watch final : public InputWatch {
public:
    Watch(PosixSerial& serial, int fd) : serial_(serial), fd_(fd)
    {
        serial_.watches_.insert(this);
        if (fd_ < 0)
            return;
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        notifier_->setEnabled(false);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { onReadable(); });
    }
    ~Watch() override { serial_.watches_.erase(this); }

    void Arm(std::function<void()> ready) override
    {
        ready_ = std::move(ready);
        if (notifier_)
            notifier_->setEnabled(true);
    }

    int descriptor() const { return fd_; }
    // The port is closed: the descriptor is no longer ours to watch.
    void detach()
    {
        notifier_.reset();
        ready_ = nullptr;
        fd_ = -1;
    }

private:
    void onReadable()
    {
        notifier_->setEnabled(false);
        int waiting = 0;
        if (::ioctl(fd_, FIONREAD, &waiting) < 0 || waiting <= 0 || !ready_)
            return;
        const auto ready = std::exchange(ready_, nullptr);
        ready();
    }

    PosixSerial& serial_;
    int fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> ready_;
};

PosixSerial::PosixSerial(ComNames names)
    : names_(std::move(names))
{
}

PosixSerial::~PosixSerial()
{
    while (!openDescriptors_.empty())
        CloseHandle(handleOf(*openDescriptors_.begin()));
}

int PosixSerial::descriptorOf(HANDLE h) const
{
    if (h <= 0)
        return -1;
    const auto it = openDescriptors_.find(static_cast<int>(h - 1));
    return it == openDescriptors_.end() ? -1 : *it;
}

HANDLE PosixSerial::CreateFile(const std::string& portName)
{
    const auto path = names_.devicePathFor(portName);
    if (!path) {
        if (const auto entry = names_.pinnedEntryFor(portName))
            reportPortFailure("Cannot open", portName + " (" + describeNode(*entry) + ")", pinnedEntryFailureReason(*entry));
        else
            reportPortFailure("Cannot open", portName, "no such port");
        return INVALID_HANDLE_VALUE;
    }
    // Non-blocking for good: neither the open (a line without carrier) nor a write (a line that
    // stopped taking bytes) may hold the caller.
    const std::string portAndNode = portName + " (" + describeNode(*path) + ")";
    const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reportPortFailure("Cannot open", portAndNode, openFailureReason(errno));
        return INVALID_HANDLE_VALUE;
    }
    // The lock comes before TIOCEXCL so that a refused open leaves the holder's line as it was.
    if (::flock(fd, LOCK_EX | LOCK_NB) < 0) {
        const int error = errno;
        ::close(fd);
        reportPortFailure("Cannot open", portAndNode, openFailureReason(error));
        return INVALID_HANDLE_VALUE;
    }
    // A pinned file that is no tty opens, and its settings then fail as on a port that refuses
    // them; the terminal says what it is. The lock already keeps such a node exclusive.
    if (!::isatty(fd))
        reportPortFailure("Cannot set up", portAndNode, "not a serial device");
    // A line is put in exclusive mode only once every ending of the process can take it out again.
    else if (HoldExclusiveLine(fd))
        ::ioctl(fd, TIOCEXCL);
    openDescriptors_.insert(fd);
    return handleOf(fd);
}

bool PosixSerial::GetCommState(HANDLE h, DCB& dcb)
{
    const int fd = descriptorOf(h);
    termios tio{};
    if (fd < 0 || ::tcgetattr(fd, &tio) < 0)
        return false;
    const bool hardwareFlow = (tio.c_cflag & CRTSCTS) != 0;
    dcb.BaudRate = rateForSpeed(cfgetospeed(&tio));
    dcb.ByteSize = byteSizeForFlags(tio.c_cflag);
    dcb.Parity = !(tio.c_cflag & PARENB) ? kNoParity : (tio.c_cflag & PARODD) ? kOddParity : kEvenParity;
    dcb.StopBits = (tio.c_cflag & CSTOPB) ? kTwoStopBits : kOneStopBit;
    dcb.fOutxCtsFlow = hardwareFlow;
    dcb.fOutxDsrFlow = hardwareFlow;
    dcb.fDsrSensitivity = false;
    dcb.fOutX = (tio.c_iflag & IXON) != 0;
    dcb.fInX = (tio.c_iflag & IXOFF) != 0;
    // The kernel raises DTR and RTS on open; report them as enabled.
    dcb.fDtrControl = 1;
    dcb.fRtsControl = 1;
    return true;
}

bool PosixSerial::SetCommState(HANDLE h, const DCB& dcb)
{
    const int fd = descriptorOf(h);
    termios tio{};
    if (fd < 0 || ::tcgetattr(fd, &tio) < 0 || !applyDcb(tio, dcb) || ::tcsetattr(fd, TCSANOW, &tio) < 0)
        return false;
    // tcsetattr succeeds when any part of the request took; check the parts that matter.
    termios applied{};
    return ::tcgetattr(fd, &applied) == 0 && cfgetospeed(&applied) == cfgetospeed(&tio)
        && (applied.c_cflag & CSIZE) == (tio.c_cflag & CSIZE);
}

bool PosixSerial::EscapeCommFunction(HANDLE h, std::uint32_t func)
{
    const int fd = descriptorOf(h);
    if (fd < 0 || (func != SETRTS && func != CLRRTS))
        return false;
    const int rts = TIOCM_RTS;
    return ::ioctl(fd, func == SETRTS ? TIOCMBIS : TIOCMBIC, &rts) == 0;
}

bool PosixSerial::WriteFile(HANDLE h, const void* bytes, std::uint32_t count, std::uint32_t* written)
{
    std::uint32_t done = 0;
    const int fd = descriptorOf(h);
    bool ok = fd >= 0;
    while (ok && done < count) {
        const ssize_t n = ::write(fd, static_cast<const char*>(bytes) + done, count - done);
        if (n > 0)
            done += static_cast<std::uint32_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n == 0 || errno == EAGAIN)
            break;  // the line takes no more now; the caller sees the short count
        else
            ok = false;
    }
    if (done > 0)
        outputQueued_.insert(fd);
    if (written)
        *written = done;
    return ok;
}

bool PosixSerial::ClearCommError(HANDLE h, std::uint32_t* errors, COMSTAT* stat)
{
    const int fd = descriptorOf(h);
    int inQueue = 0;
    int outQueue = 0;
    if (fd < 0 || ::ioctl(fd, FIONREAD, &inQueue) < 0)
        return false;
    if (outputQueued_.contains(fd)) {
        if (::ioctl(fd, TIOCOUTQ, &outQueue) < 0)
            return false;
        if (outQueue == 0)
            outputQueued_.erase(fd);
    }
    if (errors)
        *errors = 0;
    if (stat) {
        stat->cbInQue = static_cast<std::uint32_t>(inQueue);
        stat->cbOutQue = static_cast<std::uint32_t>(outQueue);
    }
    return true;
}

bool PosixSerial::ReadFile(HANDLE h, void* buffer, std::uint32_t count, std::uint32_t* read)
{
    if (read)
        *read = 0;
    const int fd = descriptorOf(h);
    if (fd < 0)
        return false;
    // Ask first, so that a line still in canonical mode or with VMIN set never blocks the caller.
    pollfd waiting{fd, POLLIN, 0};
    if (count == 0 || ::poll(&waiting, 1, 0) <= 0)
        return true;
    const ssize_t n = ::read(fd, buffer, count);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR;
    // Ready with nothing to read: the line was hung up (an adapter pulled out).
    if (n == 0 && (waiting.revents & (POLLHUP | POLLERR)))
        return false;
    if (read)
        *read = static_cast<std::uint32_t>(n);
    return true;
}

bool PosixSerial::CloseHandle(HANDLE h)
{
    const int fd = descriptorOf(h);
    if (fd < 0)
        return false;
    for (Watch* watch : watches_)
        if (watch->descriptor() == fd)
            watch->detach();
    // A pseudo-terminal keeps its exclusive flag while the other side is open; clear it so the
    // port can be opened again.
    ReleaseExclusiveLine(fd);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    openDescriptors_.erase(fd);
    outputQueued_.erase(fd);
    return true;
}

std::unique_ptr<InputWatch> PosixSerial::WatchInput(HANDLE h)
{
    return std::make_unique<Watch>(*this, descriptorOf(h));
}

}  // namespace platform
