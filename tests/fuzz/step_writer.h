#pragma once
// Writes inputs for the console driver step by step (console_steps.h gives the format): the seed
// corpus and the suite's replays are made with it.
#include "tests/fuzz/console_steps.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

class StepWriter {
public:
    StepWriter& rawNow(const Bytes& bytes);
    StepWriter& rawAt(int delayMs, const Bytes& bytes);
    StepWriter& rawPaced(const Bytes& bytes);
    // A well-formed reply delivered now or paced.
    StepWriter& reply(char code, const Bytes& data = {}, Delivery delivery = Delivery::Now);
    // A reply in two parts: point bytes now, the rest gapMs later.
    StepWriter& splitReply(char code, int point, int gapMs, const Bytes& data = {});
    // A reply broken at a position (delivered now).
    StepWriter& brokenReply(char code, Breakage breakage, int at, const Bytes& data = {});
    // Moves time on by about ms (2 ms ticks up to 256 ms, 10 ms steps above).
    StepWriter& time(int ms);
    StepWriter& click(Button button);
    // Typed text is written in Alphabet's characters; an empty text empties the field.
    StepWriter& type(Field field, const std::u16string& text);
    StepWriter& paste(Field field, const std::u16string& text);
    StepWriter& select(Choice choice, int value);
    StepWriter& loadImage(int size, std::uint8_t fill);
    StepWriter& cancelLoad();
    StepWriter& fail(SerialOp op, std::uint8_t times);
    StepWriter& drain(std::uint8_t tensOfBytesPerSecond, std::uint8_t capacity32 = 0);
    StepWriter& shortReads(std::uint8_t maxBytes, std::uint8_t times);
    // The answer of the box the step before opens: No, and the number of steps run while open.
    StepWriter& answer(bool no, int stepsWhileOpen = 0);

    const Bytes& bytes() const { return bytes_; }

private:
    StepWriter& op(StepOp op);
    StepWriter& put(std::uint8_t byte);
    StepWriter& counted(const Bytes& bytes);
    StepWriter& replyHead(char code, const Bytes& data);
    StepWriter& text(std::uint8_t field, const std::u16string& text);

    Bytes bytes_;
};

}  // namespace fuzz
