/*
 * Computes and checks the values defined in Frames.h: the 16-bit byte sum of a command frame, the
 * search of a receive buffer for a reply's '~' and CR, and the reply's check value.
 */
#include "console/Frames.h"

#include <cstring>

std::uint16_t CommandFrameSum(const _SCmdFrame& frame)
{
    std::uint16_t sum = 0;
    for (std::size_t i = 1; i <= 134; ++i)
        sum = static_cast<std::uint16_t>(sum + frame.Bytes[i]);
    return sum;
}

std::uint8_t CheckReplyFraming(const std::uint8_t* buffer, const char* tag, std::ptrdiff_t& start)
{
    std::size_t pos = 0;
    while (pos < ReplySearchLimit && buffer[pos] != ReplyStartMarker)
        ++pos;
    if (pos == ReplySearchLimit)
        return 1;
    const std::size_t marker = pos;
    // Set as soon as the '~' is found, so results 2 to 4 still say where it was.
    start = static_cast<std::ptrdiff_t>(marker);

    while (pos < ReplySearchLimit && buffer[pos] != ReplyEndMarker)
        ++pos;
    if (pos == ReplySearchLimit)
        return 2;
    // Example: '~' at 2 and CR at 72 gives 72 - 2 + 1 = 71, a whole frame.
    if (pos - marker + 1 != ReplyFrameSize)
        return 3;
    if (std::memcmp(buffer + marker + 1, tag, 4) != 0)
        return 4;
    return 0;
}

std::uint8_t CheckReplyCheckValue(const std::uint8_t* reply)
{
    std::uint16_t sum = 85;
    for (std::size_t i = 0; i < ReplyDataSize; ++i)
        sum = static_cast<std::uint16_t>(sum + reply[ReplyDataOffset + i]);
    // Big-endian: bytes 0x12 then 0x34 give 0x1234.
    const auto expected = static_cast<std::uint16_t>(reply[ReplySumOffset] * 256 + reply[ReplySumOffset + 1]);
    return sum != expected ? 1 : 0;
}
