#pragma once
// How long bytes take on the device's line, and how long the console waits for them.
#include <cstdint>

inline constexpr std::uint32_t LineBaudRate = 4800;
// A byte on the line: start bit, 8 data bits, stop bit.
inline constexpr std::int64_t LineBitsPerByte = 10;

inline constexpr std::int64_t LineTimeUs(std::int64_t bytes)
{
    return bytes * LineBitsPerByte * 1'000'000 / LineBaudRate;
}

// The blocking waits give up after four times the line time of what they wait for: a reply's
// 70 remaining bytes (about 0.58 s) or a frame leaving the output queue (140 bytes, about 1.17 s).
inline constexpr std::int64_t WaitBoundUs(std::int64_t bytes)
{
    return 4 * LineTimeUs(bytes);
}

// Between two queries of a blocking wait the thread sleeps instead of spinning.
inline constexpr std::int64_t WaitPollUs = 1000;
