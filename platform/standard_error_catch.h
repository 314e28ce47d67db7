#pragma once
// Catches what is written to standard error (descriptor 2) while it lives, for a library that
// reports only there. Meant for the start of the program, before any other thread writes.
#include <string>

namespace platform {

class StandardErrorCatch {
public:
    // Points descriptor 2 at a pipe; catches nothing when descriptor 2 is not open.
    StandardErrorCatch();
    // Puts descriptor 2 back.
    ~StandardErrorCatch();
    StandardErrorCatch(const StandardErrorCatch&) = delete;
    StandardErrorCatch& operator=(const StandardErrorCatch&) = delete;

    // Puts descriptor 2 back and returns what was written to it meanwhile: at most what a pipe
    // holds, as a write beyond that fails rather than waits.
    std::string Release();

private:
    int saved_ = -1;
    int pipe_ = -1;
};

}  // namespace platform
