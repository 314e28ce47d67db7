#pragma once
// The wire format between the console and the device.
//
// Command frame, 140 bytes, multi-byte fields little-endian:
//   0 '*' | 1 Cmd | 2-3 Param | 4-5 Len | 6-7 zero | 8-135 Data | 136-137 Sum | 138-139 zero
// Reply frame, 71 bytes:
//   0 '~' | 1-4 "HEAD" | 5 Code | 6-67 Data | 68-69 check value, big-endian | 70 CR
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t CmdFrameSize = 140;
inline constexpr std::size_t CmdDataSize = 128;
inline constexpr std::uint8_t CmdStartMarker = '*';

inline constexpr std::size_t ReplyFrameSize = 71;
inline constexpr std::size_t ReplyDataSize = 62;
inline constexpr std::size_t ReplyCodeOffset = 5;
inline constexpr std::size_t ReplyDataOffset = 6;
inline constexpr std::size_t ReplySumOffset = 68;
inline constexpr std::uint8_t ReplyStartMarker = '~';
inline constexpr std::uint8_t ReplyEndMarker = 0x0D;

// The command frame exactly as it goes on the line. A command writes only its own fields; every
// other byte keeps what the last writer left there.
struct _SCmdFrame {
    std::uint8_t Bytes[CmdFrameSize] = {};

    std::uint8_t Cmd() const { return Bytes[1]; }
    void SetCmd(std::uint8_t cmd) { Bytes[1] = cmd; }
    std::uint16_t Param() const { return word(2); }
    void SetParam(std::uint16_t param) { setWord(2, param); }
    std::uint16_t Len() const { return word(4); }
    void SetLen(std::uint16_t len) { setWord(4, len); }
    std::uint8_t* Data() { return Bytes + 8; }
    const std::uint8_t* Data() const { return Bytes + 8; }
    std::uint16_t Sum() const { return word(136); }
    void SetSum(std::uint16_t sum) { setWord(136, sum); }

private:
    std::uint16_t word(std::size_t at) const
    {
        return static_cast<std::uint16_t>(Bytes[at] | (Bytes[at + 1] << 8));
    }
    void setWord(std::size_t at, std::uint16_t value)
    {
        Bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
        Bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
    }
};
static_assert(sizeof(_SCmdFrame) == CmdFrameSize);

// The 16-bit sum of frame bytes 1 to 134: the start marker and the last payload byte are not
// summed.
std::uint16_t CommandFrameSum(const _SCmdFrame& frame);

// The framing check of a reply in a receive buffer of at least 73 bytes, with one position
// counter for both searches (bytes 0 to 72 at most):
//   1 no '~' (start untouched), 2 no CR after it, 3 the first CR is not 70 bytes after the '~'
//   (the tag is not compared), 4 the tag differs from the first 4 bytes of tag, 0 good.
// start receives the position of the '~' whenever one is found.
inline constexpr std::size_t ReplySearchLimit = 73;
std::uint8_t CheckReplyFraming(const std::uint8_t* buffer, const char* tag, std::ptrdiff_t& start);

// 85 plus the 62 data bytes, modulo 65536, against the big-endian check value of the reply that
// begins at reply: 1 on mismatch, 0 on match.
std::uint8_t CheckReplyCheckValue(const std::uint8_t* reply);
