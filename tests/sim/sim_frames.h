#pragma once
// The two frames of the device's serial protocol, as the device side sees them: the 140-byte
// command frame the console sends and the 71-byte reply frame the device answers with.
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim {

inline constexpr std::size_t kCommandFrameSize = 140;
inline constexpr std::size_t kCommandDataOffset = 8;
inline constexpr std::size_t kCommandDataSize = 128;
inline constexpr std::size_t kCommandSumOffset = 136;
inline constexpr std::uint8_t kCommandStart = '*';

inline constexpr std::size_t kReplyFrameSize = 71;
inline constexpr std::size_t kReplyDataOffset = 6;
inline constexpr std::size_t kReplyDataSize = 62;
inline constexpr std::size_t kReplyCheckOffset = 68;
inline constexpr std::uint8_t kReplyStart = '~';
inline constexpr std::uint8_t kReplyEnd = 0x0D;

using CommandBytes = std::array<std::uint8_t, kCommandFrameSize>;
using ReplyFrame = std::array<std::uint8_t, kReplyFrameSize>;

// One command frame: byte 0 '*', 1 Cmd, 2-3 Param (LE), 4-5 Len (LE), 6-7 zero, 8-135 Data,
// 136-137 Sum (LE), 138-139 zero.
struct CommandFrame {
    CommandBytes bytes{};

    char command() const { return static_cast<char>(bytes[1]); }
    std::uint16_t param() const;
    std::uint16_t length() const;
    std::span<const std::uint8_t, kCommandDataSize> data() const;
    std::uint16_t sum() const;
};

// The command frame's sum: frame bytes 1 to 134, wrapping at 16 bits. Neither the start marker
// nor the last data byte (frame byte 135) is summed.
std::uint16_t commandSum(std::span<const std::uint8_t, kCommandFrameSize> frame);

// A frame as the console builds it: data (at most 128 bytes) zero-padded, sum filled in.
CommandFrame buildCommandFrame(char command, std::uint16_t param, std::uint16_t length,
                               std::span<const std::uint8_t> data = {});

// True when the bytes can be a frame the console sent: start marker, zero reserved bytes and
// a matching sum.
bool isWellFormedCommand(std::span<const std::uint8_t, kCommandFrameSize> frame);

// The reply's check value: 85 plus the 62 data bytes, wrapping at 16 bits.
std::uint16_t replyCheckValue(std::span<const std::uint8_t, kReplyDataSize> data);

// A reply frame: '~', "HEAD", code, data (at most 62 bytes, zero-padded), the check value
// big-endian, CR.
ReplyFrame buildReply(char code, std::span<const std::uint8_t> data = {});

// The same reply with a check value that does not match its data; only bytes 68-69 change.
ReplyFrame withBadCheckValue(ReplyFrame reply);

// The longest device text: a reply's data less the zero byte that ends the text.
inline constexpr std::size_t kMaxTextBytes = kReplyDataSize - 1;

// Text in Windows-1251, one byte a character; a character the code page lacks becomes its
// substitute, 0x1A.
std::vector<std::uint8_t> encodeWindows1251(QStringView text);

// Device text: Windows-1251 bytes, cut to 61 so at least one zero byte ends the text in the
// reply's data.
std::vector<std::uint8_t> encodeDeviceText(const QString& text);
ReplyFrame buildTextReply(char code, const QString& text);

}  // namespace sim
