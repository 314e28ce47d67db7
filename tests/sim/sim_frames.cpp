/*
 * Builds and checks the protocol's frames byte by byte. Command frames carry little-endian 16-bit
 * fields and a sum over bytes 1 to 134. Replies carry a big-endian check value of 85 plus their
 * data. buildTextReply chains encodeDeviceText and buildReply, so text is put into Windows-1251 by
 * Qt's encoder and cut to fit a reply.
 */
#include "tests/sim/sim_frames.h"

#include <QStringEncoder>

#include <algorithm>
#include <numeric>

namespace sim {

namespace {

std::uint16_t readLittleEndian16(const CommandBytes& bytes, std::size_t offset)
{
    // Low byte first: bytes 0x34, 0x12 give 0x1234.
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void writeLittleEndian16(CommandBytes& bytes, std::size_t offset, std::uint16_t value)
{
    bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

std::uint16_t CommandFrame::param() const { return readLittleEndian16(bytes, 2); }

std::uint16_t CommandFrame::length() const { return readLittleEndian16(bytes, 4); }

std::span<const std::uint8_t, kCommandDataSize> CommandFrame::data() const
{
    // A fixed-extent span over the whole frame lets the data subspan's bounds be checked at
    // compile time.
    return std::span<const std::uint8_t, kCommandFrameSize>(bytes)
        .subspan<kCommandDataOffset, kCommandDataSize>();
}

std::uint16_t CommandFrame::sum() const { return readLittleEndian16(bytes, kCommandSumOffset); }

std::uint16_t commandSum(std::span<const std::uint8_t, kCommandFrameSize> frame)
{
    // Frame bytes 1 through 134: the accumulate runs in unsigned and the cast keeps the low 16
    // bits.
    const auto summed = frame.subspan(1, 134);
    return static_cast<std::uint16_t>(std::accumulate(summed.begin(), summed.end(), 0u));
}

CommandFrame buildCommandFrame(char command, std::uint16_t param, std::uint16_t length,
                               std::span<const std::uint8_t> data)
{
    // bytes starts zeroed, so reserved bytes 6-7 and 138-139 and any data not given stay zero.
    CommandFrame frame;
    frame.bytes[0] = kCommandStart;
    frame.bytes[1] = static_cast<std::uint8_t>(command);
    writeLittleEndian16(frame.bytes, 2, param);
    writeLittleEndian16(frame.bytes, 4, length);
    // Data beyond 128 bytes is dropped.
    std::copy_n(data.begin(), std::min(data.size(), kCommandDataSize),
                frame.bytes.begin() + kCommandDataOffset);
    // The sum covers every field, so it must be written last.
    writeLittleEndian16(frame.bytes, kCommandSumOffset, commandSum(frame.bytes));
    return frame;
}

bool isWellFormedCommand(std::span<const std::uint8_t, kCommandFrameSize> frame)
{
    const auto sum = static_cast<std::uint16_t>(frame[kCommandSumOffset]
                                                | (frame[kCommandSumOffset + 1] << 8));
    // Rejects frames whose reserved bytes are not zero even when the sum matches.
    return frame[0] == kCommandStart && frame[6] == 0 && frame[7] == 0 && frame[138] == 0
        && frame[139] == 0 && sum == commandSum(frame);
}

std::uint16_t replyCheckValue(std::span<const std::uint8_t, kReplyDataSize> data)
{
    // All-zero data gives 85, written as bytes 0x00, 0x55.
    return static_cast<std::uint16_t>(std::accumulate(data.begin(), data.end(), 85u));
}

ReplyFrame buildReply(char code, std::span<const std::uint8_t> data)
{
    ReplyFrame reply{};
    reply[0] = kReplyStart;
    // Copies only the four letters, not the literal's terminating zero.
    std::copy_n("HEAD", 4, reply.begin() + 1);
    reply[5] = static_cast<std::uint8_t>(code);
    std::copy_n(data.begin(), std::min(data.size(), kReplyDataSize),
                reply.begin() + kReplyDataOffset);
    // The check is taken over the reply's data region after the data is copied in, covering its
    // zero padding.
    const auto check = replyCheckValue(
        std::span<const std::uint8_t, kReplyFrameSize>(reply).subspan<kReplyDataOffset, kReplyDataSize>());
    reply[kReplyCheckOffset] = static_cast<std::uint8_t>(check >> 8);
    reply[kReplyCheckOffset + 1] = static_cast<std::uint8_t>(check & 0xFF);
    reply[kReplyFrameSize - 1] = kReplyEnd;
    return reply;
}

ReplyFrame withBadCheckValue(ReplyFrame reply)
{
    // Adding one changes the value even at 0xFFFF, which wraps to 0x0000.
    const auto check = static_cast<std::uint16_t>(
        (reply[kReplyCheckOffset] << 8 | reply[kReplyCheckOffset + 1]) + 1);
    reply[kReplyCheckOffset] = static_cast<std::uint8_t>(check >> 8);
    reply[kReplyCheckOffset + 1] = static_cast<std::uint8_t>(check & 0xFF);
    return reply;
}

std::vector<std::uint8_t> encodeWindows1251(QStringView text)
{
    QStringEncoder toCp1251("windows-1251");
    const QByteArray encoded = toCp1251(text);
    return {encoded.begin(), encoded.end()};
}

std::vector<std::uint8_t> encodeDeviceText(const QString& text)
{
    auto encoded = encodeWindows1251(text);
    // Windows-1251 uses one byte a character, so cutting at kMaxTextBytes (61) ends on a character
    // boundary and leaves the last data byte zero.
    encoded.resize(std::min(encoded.size(), kMaxTextBytes));
    return encoded;
}

ReplyFrame buildTextReply(char code, const QString& text)
{
    return buildReply(code, encodeDeviceText(text));
}

}  // namespace sim
