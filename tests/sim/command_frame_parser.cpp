/*
 * Keeps unconsumed bytes in pending_ between calls and scans for kCommandStart. Each well-formed
 * window of kCommandFrameSize bytes becomes a frame, and every byte passed over adds to skipped_.
 */
#include "tests/sim/command_frame_parser.h"

#include <algorithm>

namespace sim {

std::vector<CommandFrame> CommandFrameParser::feed(std::span<const std::uint8_t> bytes)
{
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::vector<CommandFrame> frames;
    std::size_t start = 0;
    for (;;) {
        const auto marker = std::find(pending_.begin() + static_cast<std::ptrdiff_t>(start),
                                      pending_.end(), kCommandStart);
        const auto markerAt = static_cast<std::size_t>(marker - pending_.begin());
        skipped_ += markerAt - start;
        start = markerAt;
        // A marker with too few bytes after it stays in pending_ for the next feed. With no marker
        // at all, start reaches pending_.size() and everything is dropped.
        if (pending_.size() - start < kCommandFrameSize)
            break;
        const std::span<const std::uint8_t, kCommandFrameSize> candidate(pending_.data() + start,
                                                                         kCommandFrameSize);
        if (isWellFormedCommand(candidate)) {
            CommandFrame frame;
            std::copy(candidate.begin(), candidate.end(), frame.bytes.begin());
            frames.push_back(frame);
            start += kCommandFrameSize;
        } else {
            // A rejected marker costs one byte, and the scan resumes right after it, so a frame
            // starting inside the rejected window is still found.
            ++skipped_;
            ++start;
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
    return frames;
}

}  // namespace sim
