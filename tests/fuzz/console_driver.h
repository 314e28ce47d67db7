#pragma once
// One real console on the fake serial line, the manual clock and message boxes that answer from
// the input, driven by the steps of console_steps.h. It checks, as the steps run:
// - every frame written: 140 bytes, '*' first, bytes 6-7 and 138-139 zero, a correct sum; a p
//   frame's interval is two decimal digits, an i frame's ID has four decimal digits, an n frame
//   is a block of an image loaded before;
// - that no step opens more boxes than its replies and clicks account for (a resend request that
//   comes while the "too many errors" box is open accounts for none).
// Making a window is the costly part, so one driver keeps one window and puts it back into its
// start state before every input. Needs a QApplication; runs of two drivers must not overlap.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fuzz {

class ConsoleDriver {
public:
    struct Outcome {
        std::vector<std::string> violations;
        // Every write the line took bytes of (those bytes), in order, and every box's text.
        std::vector<std::vector<std::uint8_t>> writes;
        std::vector<QString> boxes;
    };

    ConsoleDriver();
    ~ConsoleDriver();
    ConsoleDriver(const ConsoleDriver&) = delete;
    ConsoleDriver& operator=(const ConsoleDriver&) = delete;

    Outcome run(const std::uint8_t* data, std::size_t size);
    Outcome run(const std::vector<std::uint8_t>& input) { return run(input.data(), input.size()); }

private:
    class Session;
    std::unique_ptr<Session> session_;
};

}  // namespace fuzz
