#pragma once
// Polls a condition until it holds or the bound passes, for tests that watch another process or
// the kernel: no wait of theirs takes more than a second or two, so the bound is only a guard.
#include <chrono>
#include <thread>

namespace testsupport {

inline constexpr std::chrono::seconds kEventuallyBound{20};

// True as soon as the condition holds; false once the bound has passed without it.
template <class Condition>
bool Eventually(Condition condition)
{
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + kEventuallyBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace testsupport
