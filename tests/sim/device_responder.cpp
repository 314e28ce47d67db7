/*
 * Decides the device's reply to each command frame. answer first honours silence and pending
 * resend requests, lets a j frame overwrite the stored clock values, then looks the reply code up
 * in table_ and builds the reply, spoiling its check value for listed line-test indexes.
 * kClockFields gives each clock value's offset and width, shared by storeClockValues when reading
 * command j and buildAnswer when writing reply J.
 */
#include "tests/sim/device_responder.h"

#include <algorithm>
#include <array>

namespace sim {

namespace {

// Where each clock value sits in the data of command j and reply J, and how wide it is.
struct ClockField {
    std::size_t offset;
    std::size_t width;
    // Each table entry sets exactly one of these: wide for the four-byte HCLK, narrow for the
    // two-byte values.
    std::uint32_t ClockValues::*wide;
    std::uint16_t ClockValues::*narrow;
};

constexpr std::array<ClockField, 8> kClockFields{{
    {4, 2, nullptr, &ClockValues::pllm},
    {6, 2, nullptr, &ClockValues::plln},
    {8, 2, nullptr, &ClockValues::pllp},
    {16, 2, nullptr, &ClockValues::ahbPrescaler},
    {20, 4, &ClockValues::hclk, nullptr},
    {24, 2, nullptr, &ClockValues::apb1Prescaler},
    {32, 2, nullptr, &ClockValues::smpl},
    {34, 2, nullptr, &ClockValues::full},
}};

// Builds the value from the last byte down, so the first byte ends up lowest; bytes {0x50, 0x01}
// give 0x0150 = 336. Widths here are 2 or 4, which fit in 32 bits.
std::uint32_t readLittleEndian(std::span<const std::uint8_t> bytes)
{
    std::uint32_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

}  // namespace

DeviceResponder::DeviceResponder()
    : table_{{'p', 'P'}, {'i', 'I'}, {'x', 'O'}, {'j', 'J'}, {'z', 'Z'},
             {'g', 'G'}, {'n', 'N'}, {'q', 'Q'}, {'t', 'T'}}
{
}

void DeviceResponder::setAnswer(char command, std::optional<char> replyCode)
{
    table_[command] = replyCode;
}

// A negative count clamps to zero.
void DeviceResponder::answerNextWithResend(int count) { resendsLeft_ = std::max(count, 0); }

void DeviceResponder::setBadLineTestAnswers(std::set<std::uint16_t> indexes)
{
    badLineTestIndexes_ = std::move(indexes);
}

void DeviceResponder::setSilent(bool silent) { silent_ = silent; }

std::optional<ReplyFrame> DeviceResponder::answer(const CommandFrame& frame)
{
    if (silent_)
        return std::nullopt;
    if (resendsLeft_ > 0) {
        --resendsLeft_;
        return buildReply('R');
    }
    // A frame answered with R returns before this point, so its clock values are not stored. A j
    // frame whose table entry is empty still updates them.
    if (frame.command() == 'j')
        storeClockValues(frame);
    const auto entry = table_.find(frame.command());
    if (entry == table_.end() || !entry->second)
        return std::nullopt;
    const ReplyFrame reply = buildAnswer(*entry->second, frame);
    const bool badLineTest =
        frame.command() == 't' && badLineTestIndexes_.contains(frame.param());
    return badLineTest ? withBadCheckValue(reply) : reply;
}

void DeviceResponder::storeClockValues(const CommandFrame& frame)
{
    const auto data = frame.data();
    for (const ClockField& field : kClockFields) {
        const auto bytes = data.subspan(field.offset, field.width);
        // A field sent as all 0xFF keeps its stored value, so command j can change some clock
        // values and leave the rest.
        if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; }))
            continue;
        const std::uint32_t value = readLittleEndian(bytes);
        if (field.wide)
            clock_.*field.wide = value;
        else
            clock_.*field.narrow = static_cast<std::uint16_t>(value);
    }
}

ReplyFrame DeviceResponder::buildAnswer(char code, const CommandFrame& frame) const
{
    if (code == 'T')
        return buildReply(code, frame.data().first(kReplyDataSize));
    if (code != 'J')
        return buildReply(code);
    // Bytes between the clock fields stay zero; each value is written low byte first, shifting
    // right by 8 per byte.
    std::array<std::uint8_t, kReplyDataSize> data{};
    for (const ClockField& field : kClockFields) {
        std::uint32_t value = field.wide ? clock_.*field.wide : clock_.*field.narrow;
        for (std::size_t i = 0; i < field.width; ++i, value >>= 8)
            data[field.offset + i] = static_cast<std::uint8_t>(value & 0xFF);
    }
    return buildReply(code, data);
}

}  // namespace sim
