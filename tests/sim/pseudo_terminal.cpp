/*
 * Opens a non-blocking master, grants and unlocks its slave and reads its name, then holds the
 * slave open, set raw at 4800 baud. Each failure closes whatever was already open before throwing.
 * close sets both descriptors to -1, so calling it again, as the destructor does, closes nothing
 * twice.
 */
#include "tests/sim/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace sim {

namespace {

[[noreturn]] void throwErrno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void closeIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

PseudoTerminal::PseudoTerminal()
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0)
        throwErrno("posix_openpt");
    std::array<char, 128> name{};
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0
        || ::ptsname_r(master_, name.data(), name.size()) != 0) {
        // errno is saved before closing, since close may overwrite it.
        const int error = errno;
        closeIfOpen(master_);
        throw std::system_error(error, std::generic_category(), "pseudo-terminal slave");
    }
    slavePath_ = name.data();

    // O_NOCTTY keeps the slave from becoming this process's controlling terminal.
    heldSlave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (heldSlave_ < 0 || ::tcgetattr(heldSlave_, &settings) != 0) {
        const int error = errno;
        close();
        throw std::system_error(error, std::generic_category(), slavePath_);
    }
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, B4800);
    ::cfsetospeed(&settings, B4800);
    // CLOCAL ignores modem control lines and CREAD enables receiving.
    settings.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(heldSlave_, TCSANOW, &settings);
}

PseudoTerminal::~PseudoTerminal() { close(); }

std::size_t PseudoTerminal::unreadBytes() const
{
    int count = 0;
    // FIONREAD counts the slave's input queue; a closed slave or a failed call reports 0.
    if (heldSlave_ < 0 || ::ioctl(heldSlave_, FIONREAD, &count) != 0)
        return 0;
    return static_cast<std::size_t>(count);
}

void PseudoTerminal::close()
{
    closeIfOpen(heldSlave_);
    closeIfOpen(master_);
}

}  // namespace sim
