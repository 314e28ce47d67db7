// Writes the fuzz target's seed corpus into the folder given (tests/fuzz/corpus): whole exchanges
// the fuzzer starts from. Run by hand after a change of the step format; the seeds are committed.
#include "tests/fuzz/console_steps.h"
#include "tests/fuzz/step_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

using namespace fuzz;

// Long enough for a reply to be read and a frame sent in answer to leave the line.
constexpr int ReplyPauseMs = 400;

// Every seed starts from this prefix: a click on Open_port, a 'B' reply from the device, then a
// pause so the console can act on it before the next step.
StepWriter inProgrammingMode()
{
    StepWriter w;
    w.click(Button::Open_port).reply('B').time(ReplyPauseMs);
    return w;
}

Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Clicks But_Test and answers twelve frames with 'T' replies. The first badAnswers of them carry a
// bad sum at position 0. The writer is returned so that a caller can chain .bytes() or an answer
// to the box the bad replies open.
StepWriter& lineTest(StepWriter& w, int badAnswers)
{
    w.click(Button::But_Test);
    for (int frame = 0; frame < 12; ++frame) {
        if (frame < badAnswers)
            w.brokenReply('T', Breakage::BadSum, 0, text("test"));
        else
            w.reply('T', text("test"));
        w.time(ReplyPauseMs);
    }
    return w;
}

// A line fast enough (2550 bytes a second) that a whole image fits into an input's time.
Bytes upload(int imageSize)
{
    // drain(255) gives the 2550 bytes a second, since drain counts in tens of bytes.
    constexpr int pauseMs = 100;
    StepWriter w = inProgrammingMode();
    w.drain(255).loadImage(imageSize, 0x31).click(Button::ButChangeSW);
    // The order of replies is fixed: the twelve 'T' frames, one 'G', one 'N' per image block, then
    // 'Q'.
    for (int frame = 0; frame < 12; ++frame)
        w.reply('T').time(pauseMs);
    w.reply('G').time(pauseMs);
    // One 'N' per 128-byte block, rounded up: 300 bytes give (300 + 127) / 128 = 3 blocks, and
    // 30720 give exactly 240.
    for (int block = 0; block < (imageSize + 127) / 128; ++block)
        w.reply('N').time(pauseMs);
    w.reply('Q').time(pauseMs);
    return w.bytes();
}

Bytes resendRequests(int count)
{
    StepWriter w = inProgrammingMode();
    w.click(Button::ButChngPLLset);
    for (int i = 1; i <= count; ++i) {
        // In answer(false, 2) the 2 covers the 'R' reply and the time step that follow, which run
        // while the box is open.
        w.reply('R').time(ReplyPauseMs);
        // Past the limit each request shows the box; the device goes on asking while it is open.
        if (i > 20)
            w.answer(false, 2).reply('R').time(ReplyPauseMs);
    }
    return w.bytes();
}

std::map<std::string, Bytes> seeds()
{
    std::map<std::string, Bytes> all;
    // One seed per reply code, holding two replies: one with sixteen data bytes delivered at once,
    // and one empty reply paced at 4800 baud.
    for (char code : ReplyCodes) {
        StepWriter w = inProgrammingMode();
        w.reply(code, text("0123456789ABCDEF")).time(ReplyPauseMs);
        w.reply(code, {}, Delivery::Paced).time(ReplyPauseMs);
        // Lower-case codes get the "lower-" mark so that "reply-b" still differs from "reply-B" on
        // a file system that ignores case.
        all[std::string("reply-") + (code == 'b' || code == 'a' ? "lower-" : "") + code] = w.bytes();
    }
    {
        StepWriter w = inProgrammingMode();
        all["line-test"] = lineTest(w, 0).bytes();
    }
    {
        StepWriter w = inProgrammingMode();
        all["line-test-3-bad"] = lineTest(w, 3).answer(false).bytes();
    }
    all["upload-300"] = upload(300);
    all["upload-30720"] = upload(30720);
    all["resend-25"] = resendRequests(25);
    {
        StepWriter w = inProgrammingMode();
        // Thirty bytes arrive now and the rest 100 ms later, which is 25 units of 4 ms. The second
        // split sends one byte, then waits 600 ms (150 units), and its time(800) outlasts that
        // gap.
        w.splitReply('b', 30, 100, text("split")).time(ReplyPauseMs);
        w.splitReply('J', 1, 600, text("late")).time(800);
        w.reply('Y', text("paced"), Delivery::Paced).time(ReplyPauseMs);
        w.rawNow(text("noise~HEAD")).rawPaced(text("~~~~")).time(ReplyPauseMs);
        // A reply that arrives while the console waits for its frame to leave the line.
        w.rawAt(100, text("~HEADb")).click(Button::ButExit).time(ReplyPauseMs);
        w.brokenReply('b', Breakage::InsertCr, 30).brokenReply('B', Breakage::Truncate, 40).time(ReplyPauseMs);
        w.brokenReply('O', Breakage::FlipByte, 2).time(ReplyPauseMs);
        all["split-paced"] = w.bytes();
    }
    {
        StepWriter w = inProgrammingMode();
        // An empty type step empties the field before "5" is typed. answer(true) answers No to the
        // box that the click opens, and the next click's box gets a Yes.
        w.type(Field::Intrval_Lbl, u"").type(Field::Intrval_Lbl, u"5").click(Button::ButChngPLLset).answer(true);
        w.click(Button::ButChngPLLset).answer(false).time(ReplyPauseMs);
        w.type(Field::Lbl_ID_dev, u"0123").click(Button::ButCh_ID_dev).time(ReplyPauseMs);
        w.paste(Field::Intrval_Lbl, u"12").click(Button::ButChngPLLset).time(ReplyPauseMs);
        w.paste(Field::Lbl_ID_dev, u"9999").click(Button::ButCh_ID_dev).time(ReplyPauseMs);
        w.type(Field::Lbl_PLLM, u"12").click(Button::ButChngFREQ).time(ReplyPauseMs);
        w.type(Field::lblParam1, u"7").click(Button::ButCHEXTPARAM).time(ReplyPauseMs);
        // For the sensor list, value 4 picks entry 4 % 5 - 1 = 3.
        w.select(Choice::ComboBoxNoSens, 4).select(Choice::ChkBx_Gerk, 1).click(Button::ButFill).time(ReplyPauseMs);
        all["commands"] = w.bytes();
    }
    {
        StepWriter w = inProgrammingMode();
        // drain(0, 4): output never drains and the line holds 4 x 32 = 128 bytes, so the next
        // frame cannot leave.
        w.drain(0, 4).click(Button::ButExit).time(ReplyPauseMs);
        w.drain(48).fail(SerialOp::ReadFile, 1).reply('b').time(ReplyPauseMs).answer(false);
        w.click(Button::Open_port).click(Button::Open_port).fail(SerialOp::ClearCommError, 3).reply('B').time(ReplyPauseMs);
        w.shortReads(10, 1).reply('b').time(ReplyPauseMs).fail(SerialOp::WriteFile, 1).reply('Y').time(ReplyPauseMs);
        // FailAlways makes EscapeCommFunction fail on every call from here to the end of the
        // input.
        w.fail(SerialOp::EscapeCommFunction, FailAlways).click(Button::ButExit).time(ReplyPauseMs);
        w.reply('X').time(ReplyPauseMs).fail(SerialOp::SetCommState, 1).click(Button::Open_port).answer(false);
        all["serial-failures"] = w.bytes();
    }
    return all;
}

}  // namespace

int main(int argc, char** argv)
{
    // Anything but exactly one folder argument prints the usage and exits with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // std::map yields the seeds in name order, and trunc overwrites any seed already in the
    // folder.
    for (const auto& [name, bytes] : seeds()) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::printf("%-20s %zu bytes\n", name.c_str(), bytes.size());
    }
    return 0;
}
