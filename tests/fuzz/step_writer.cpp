/*
 * Turns each StepWriter call into the bytes that console_steps.h describes: an op byte, then its
 * operands, appended to one buffer. Every step method returns the writer so that steps chain.
 * Arguments the format cannot hold throw std::invalid_argument: an unknown reply code, more than
 * 255 counted bytes, a character outside Alphabet, an image size above 32767, or Split or At
 * passed to reply. Delays are clamped to one byte of 4 ms units, and split points and break
 * positions are cast to a byte as they are.
 */
#include "tests/fuzz/step_writer.h"

#include <algorithm>
#include <stdexcept>

namespace fuzz {

namespace {

// The count of a counted operand is a single byte.
constexpr std::size_t MaxCounted = 255;
constexpr int DelayUnitMs = 4;

std::uint8_t codeIndex(char code)
{
    const auto it = std::find(ReplyCodes.begin(), ReplyCodes.end(), code);
    if (it == ReplyCodes.end())
        throw std::invalid_argument("no such reply code");
    return static_cast<std::uint8_t>(it - ReplyCodes.begin());
}

// Rounds down to 4 ms units. For example, 100 ms gives 25, 3 ms gives 0, and anything above 1023
// ms clamps to 255, which is 1020 ms. Negative delays give 0.
std::uint8_t delayUnits(int ms)
{
    return static_cast<std::uint8_t>(std::clamp(ms / DelayUnitMs, 0, 255));
}

// Delivery fills bits 0-1 and breakage bits 2-4. Split with None gives 2, and Now with InsertCr
// (7) gives 7 << 2 = 28.
std::uint8_t form(Delivery delivery, Breakage breakage)
{
    return static_cast<std::uint8_t>(static_cast<int>(delivery) | static_cast<int>(breakage) << 2);
}

}  // namespace

StepWriter& StepWriter::op(StepOp op)
{
    return put(static_cast<std::uint8_t>(op));
}

StepWriter& StepWriter::put(std::uint8_t byte)
{
    bytes_.push_back(byte);
    return *this;
}

// The size is checked before any byte is written, so a throw leaves the buffer as it was.
StepWriter& StepWriter::counted(const Bytes& bytes)
{
    if (bytes.size() > MaxCounted)
        throw std::invalid_argument("at most 255 bytes a step");
    put(static_cast<std::uint8_t>(bytes.size()));
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

StepWriter& StepWriter::rawNow(const Bytes& bytes)
{
    return op(StepOp::RawNow).counted(bytes);
}

StepWriter& StepWriter::rawAt(int delayMs, const Bytes& bytes)
{
    return op(StepOp::RawAt).put(delayUnits(delayMs)).counted(bytes);
}

StepWriter& StepWriter::rawPaced(const Bytes& bytes)
{
    return op(StepOp::RawPaced).counted(bytes);
}

StepWriter& StepWriter::replyHead(char code, const Bytes& data)
{
    return op(StepOp::Reply).put(codeIndex(code)).counted(data);
}

StepWriter& StepWriter::reply(char code, const Bytes& data, Delivery delivery)
{
    if (delivery == Delivery::Split || delivery == Delivery::At)
        throw std::invalid_argument("split and delayed replies take their own operands");
    return replyHead(code, data).put(form(delivery, Breakage::None));
}

StepWriter& StepWriter::splitReply(char code, int point, int gapMs, const Bytes& data)
{
    return replyHead(code, data).put(form(Delivery::Split, Breakage::None)).put(static_cast<std::uint8_t>(point)).put(delayUnits(gapMs));
}

// A broken reply is always delivered now, and its position byte follows the form.
StepWriter& StepWriter::brokenReply(char code, Breakage breakage, int at, const Bytes& data)
{
    return replyHead(code, data).put(form(Delivery::Now, breakage)).put(static_cast<std::uint8_t>(at));
}

// Worked examples: 400 ms is over 256, so 40 units give byte 167 and nothing is left. 1500 ms
// first writes byte 255 (1280 ms), then 220 ms as byte 109, which is 110 ticks of 2 ms. Odd or
// tiny values round: 5 ms gives 2 ticks (4 ms) and 1 ms gives 1 tick (2 ms). Zero or negative
// writes nothing.
StepWriter& StepWriter::time(int ms)
{
    while (ms > 0) {
        if (ms <= 256) {
            op(StepOp::Time).put(static_cast<std::uint8_t>(std::max(ms / 2, 1) - 1));
            return *this;
        }
        const int units = std::min(ms / 10, 128);
        op(StepOp::Time).put(static_cast<std::uint8_t>(127 + units));
        ms -= units * 10;
    }
    return *this;
}

StepWriter& StepWriter::click(Button button)
{
    return op(StepOp::Click).put(static_cast<std::uint8_t>(button));
}

StepWriter& StepWriter::type(Field field, const std::u16string& typed)
{
    return text(static_cast<std::uint8_t>(field), typed);
}

StepWriter& StepWriter::paste(Field field, const std::u16string& pasted)
{
    // The high bit of the field byte turns typing into one paste.
    return text(static_cast<std::uint8_t>(static_cast<std::uint8_t>(field) | PastedText), pasted);
}

StepWriter& StepWriter::text(std::uint8_t field, const std::u16string& text)
{
    Bytes chars;
    for (char16_t c : text) {
        const std::u16string_view alphabet(Alphabet, AlphabetSize);
        const auto at = alphabet.find(c);
        if (at == std::u16string_view::npos)
            throw std::invalid_argument("a character outside the alphabet");
        chars.push_back(static_cast<std::uint8_t>(at));
    }
    // Each character is written as its index in Alphabet. An empty text writes count 0, which the
    // format reads as emptying the field.
    return op(StepOp::Type).put(field).counted(chars);
}

StepWriter& StepWriter::select(Choice choice, int value)
{
    return op(StepOp::Select).put(static_cast<std::uint8_t>(choice)).put(static_cast<std::uint8_t>(value));
}

// Low byte then high byte: 300 gives 44 and 1. The 0x7FFF limit keeps bit 7 of the high byte
// clear, since that bit means cancel.
StepWriter& StepWriter::loadImage(int size, std::uint8_t fill)
{
    if (size < 0 || size > 0x7FFF)
        throw std::invalid_argument("an image size from 0 to 32767");
    return op(StepOp::LoadImage).put(static_cast<std::uint8_t>(size & 0xFF)).put(static_cast<std::uint8_t>(size >> 8)).put(fill);
}

StepWriter& StepWriter::cancelLoad()
{
    // Only the 0x80 bit matters here; the size and fill bytes are zero.
    return op(StepOp::LoadImage).put(0).put(0x80).put(0);
}

StepWriter& StepWriter::fail(SerialOp serialOp, std::uint8_t times)
{
    return op(StepOp::Fail).put(static_cast<std::uint8_t>(serialOp)).put(times);
}

StepWriter& StepWriter::drain(std::uint8_t tensOfBytesPerSecond, std::uint8_t capacity32)
{
    return op(StepOp::Drain).put(tensOfBytesPerSecond).put(capacity32);
}

StepWriter& StepWriter::shortReads(std::uint8_t maxBytes, std::uint8_t times)
{
    return op(StepOp::ShortReads).put(maxBytes).put(times);
}

// No op byte is written: the box reads this byte when it opens. Steps are masked to three bits, so
// 2 with No gives 1 | 4 = 5, and 8 wraps to 0.
StepWriter& StepWriter::answer(bool no, int stepsWhileOpen)
{
    return put(static_cast<std::uint8_t>((no ? BoxAnswerNo : 0) | BoxStepsWhileOpen(stepsWhileOpen)));
}

}  // namespace fuzz
