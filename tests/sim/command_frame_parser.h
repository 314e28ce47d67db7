#pragma once
// Picks command frames out of the bytes the device receives. A frame starts at a '*' and is
// taken only when its reserved bytes are zero and its sum matches; anything else (line noise,
// a cut frame, a '*' inside garbage) is skipped one byte at a time until a frame lines up.
#include "tests/sim/sim_frames.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

class CommandFrameParser {
public:
    // Adds received bytes; returns the frames they completed, in order.
    std::vector<CommandFrame> feed(std::span<const std::uint8_t> bytes);

    // Bytes thrown away so far because no frame started there.
    std::size_t skippedBytes() const { return skipped_; }

private:
    std::vector<std::uint8_t> pending_;
    std::size_t skipped_ = 0;
};

}  // namespace sim
