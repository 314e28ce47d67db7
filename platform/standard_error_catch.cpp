/*
 * Points descriptor 2 at a non-blocking pipe on construction, and on Release or destruction puts
 * the saved descriptor back and drains what the pipe holds.
 */
#include "platform/standard_error_catch.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

StandardErrorCatch::StandardErrorCatch()
{
    // The copy lands above descriptor 2 and is close-on-exec; a negative result means descriptor 2
    // was not open, so nothing is caught.
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (saved_ < 0)
        return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        Release();
        return;
    }
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
    pipe_ = ends[0];
}

StandardErrorCatch::~StandardErrorCatch()
{
    Release();
}

std::string StandardErrorCatch::Release()
{
    if (saved_ >= 0) {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::string caught;
    if (pipe_ < 0)
        return caught;
    char chunk[512];
    ssize_t got = 0;
    while ((got = ::read(pipe_, chunk, sizeof chunk)) > 0)
        caught.append(chunk, static_cast<std::size_t>(got));
    ::close(pipe_);
    pipe_ = -1;
    return caught;
}

}  // namespace platform
