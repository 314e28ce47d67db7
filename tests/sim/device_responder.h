#pragma once
// What the simulated device answers to each command frame: a table of reply codes per command
// letter, the stored clock values that command j writes and reply J reports, and the
// misbehaviour scripts (resend requests, bad line-test answers, silence). Plain logic; the
// simulator calls it under its own lock.
#include "tests/sim/sim_frames.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace sim {

// The eight clock values, at the same data offsets in command j and reply J (little-endian):
// 4-5 PLLM, 6-7 PLLN, 8-9 PLLP, 16-17 AHB prescaler, 20-23 HCLK, 24-25 APB1 prescaler,
// 32-33 Smpl, 34-35 Full.
struct ClockValues {
    std::uint16_t pllm = 8;
    std::uint16_t plln = 336;
    std::uint16_t pllp = 4;
    std::uint16_t ahbPrescaler = 1;
    std::uint32_t hclk = 84'000'000;
    std::uint16_t apb1Prescaler = 2;
    std::uint16_t smpl = 100;
    std::uint16_t full = 1000;

    bool operator==(const ClockValues&) const = default;
};

class DeviceResponder {
public:
    // Default table: p->P, i->I, x->O, j->J, z->Z, g->G, n->N, q->Q, t->T, s and anything
    // else: no answer.
    DeviceResponder();

    // The reply code for a command letter; nothing means the device stays quiet.
    void setAnswer(char command, std::optional<char> replyCode);
    // The next count frames are answered with R (and otherwise ignored), then the table again.
    void answerNextWithResend(int count);
    // Line-test frames ('t') whose Param is in the set get their answer with a bad check value.
    void setBadLineTestAnswers(std::set<std::uint16_t> indexes);
    // A silent device ignores every frame.
    void setSilent(bool silent);

    ClockValues clockValues() const { return clock_; }
    void setClockValues(const ClockValues& values) { clock_ = values; }

    // The device's reaction to one frame: updates the stored state, returns the reply if any.
    // Reply J carries the clock values; reply T echoes the first 62 data bytes of the test frame.
    std::optional<ReplyFrame> answer(const CommandFrame& frame);

private:
    void storeClockValues(const CommandFrame& frame);
    ReplyFrame buildAnswer(char code, const CommandFrame& frame) const;

    std::map<char, std::optional<char>> table_;
    int resendsLeft_ = 0;
    std::set<std::uint16_t> badLineTestIndexes_;
    bool silent_ = false;
    ClockValues clock_;
};

}  // namespace sim
