// The line test: twelve frames of pseudo-random bytes, one per answer, its progress and its result.
#include "console_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

using Op = platform::FakeSerial::Op;

// The caption, the good-result line and the limit text that the console shows; BadLine adds the
// error count to the bad-result text.
const QString TestCaption = QStringLiteral("Тест связи с датчиком");
const QString GoodLine = QStringLiteral("Связь хорошая. Тест завершен с 0 ошибками");
const QString TooManyErrors = QStringLiteral("Много ошибок!\nПроверьте линию связи с датчиком и питание");

// A T answer whose check value does not match its data; which of the two bytes is off must not matter.
Bytes BadAnswer(std::size_t sumByte = ReplySumOffset)
{
    Bytes reply = ReplyFrame('T');
    // Flipping the low bit of one check byte breaks the sum but leaves the framing good.
    reply[sumByte] ^= 0x01;
    return reply;
}

QString BadLine(int errors)
{
    return QStringLiteral("Связь плохая. Тест завершен с %1 ошибками").arg(errors);
}

struct LineTest : ConsoleTest {
    struct Sent {
        Bytes frame;
        std::int64_t second;  // the calendar second it went out in
    };

    void SetUp() override
    {
        ConsoleTest::SetUp();
        openAndReady();
        // A fixed calendar second, so that each frame's payload follows from the second in which
        // it went out.
        clock.setCalendarSeconds(1'700'000'000);
    }

    void answer(const Bytes& reply) { receive(reply, 400); }

    // isVisibleTo the form works for a form that is never put on screen, where isVisible would
    // stay false.
    bool shown(QWidget* widget) const { return widget->isVisibleTo(form.get()); }

    std::vector<Sent> sent()
    {
        // The calendar second at clock zero: with 1,700,000,000 at nowUs 2,500,000 it is
        // 1,699,999,998, and a write at timeUs 2,100,000 then falls in second 1,700,000,000. Only
        // successful writes count.
        const std::int64_t calendarAtZero = clock.calendarSeconds() - clock.nowUs() / 1'000'000;
        std::vector<Sent> frames;
        for (const auto& call : serial.log())
            if (call.op == Op::WriteFile && call.ok)
                frames.push_back({call.bytes, calendarAtZero + call.timeUs / 1'000'000});
        return frames;
    }

    static std::uint16_t ParamOf(const Bytes& frame) { return static_cast<std::uint16_t>(frame[2] | frame[3] << 8); }

    static Bytes DataOf(const Bytes& frame) { return Bytes(frame.begin() + 8, frame.begin() + 8 + CmdDataSize); }

    // Test frame number param as it must go out in the given calendar second.
    static Bytes TestFrame(std::uint16_t param, std::int64_t second)
    {
        _SCmdFrame frame;
        frame.Bytes[0] = CmdStartMarker;
        frame.SetCmd('t');
        frame.SetParam(param);
        frame.SetLen(128);
        // The payload is the low byte of 128 successive rand() calls after seeding with the
        // second, so two frames built in the same second carry the same 128 bytes.
        std::srand(static_cast<unsigned>(second));
        for (std::size_t i = 0; i < CmdDataSize; ++i)
            frame.Data()[i] = static_cast<std::uint8_t>(std::rand() & 0xFF);
        frame.SetSum(CommandFrameSum(frame));
        return FrameBytes(frame);
    }
};

TEST_F(LineTest, TwelveGoodAnswersSendTwelveFramesAndAddTheGoodLine)
{
    form->ButExit->click();  // leaves x's fields in the buffer: a test frame must overwrite them all
    serial.clearLog();
    // The bar starts away from zero so that the reset by the click shows.
    form->ProgressBar1->setValue(50);

    form->But_TestClick(nullptr);
    // One position after the click and one after each of the first eleven answers; the twelfth
    // answer ends the test and hides the bar.
    std::vector<int> positions{form->ProgressBar1->value()};
    EXPECT_TRUE(shown(form->ProgressBar1));
    EXPECT_TRUE(shown(form->LabelPrgrsBar));
    EXPECT_EQ(form->LabelPrgrsBar->text(), TestCaption);
    for (int i = 0; i < 12; ++i) {
        // A new frame goes out only after the previous one has been answered.
        ASSERT_EQ(sent().size(), static_cast<std::size_t>(i + 1)) << "one frame per answer";
        answer(ReplyFrame('T'));
        if (i < 11)
            positions.push_back(form->ProgressBar1->value());
    }

    EXPECT_EQ(positions, (std::vector<int>{0, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    const auto frames = sent();
    ASSERT_EQ(frames.size(), 12u);
    for (std::uint16_t i = 0; i < 12; ++i)
        EXPECT_EQ(frames[i].frame, TestFrame(i, frames[i].second)) << "frame " << i;
    EXPECT_EQ(memoText(), GoodLine);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_FALSE(shown(form->ProgressBar1));
    EXPECT_FALSE(shown(form->LabelPrgrsBar));
    EXPECT_EQ(form->TestCount, 0);
}

TEST_F(LineTest, BadCheckValuesAreCountedAndReportedInAnErrorBox)
{
    struct Case {
        std::vector<int> badAnswers;
        std::size_t sumByte;
    };
    const Case cases[] = {
        {{0, 5, 11}, ReplySumOffset},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, ReplySumOffset + 1},
    };
    for (const Case& c : cases) {
        const int errors = static_cast<int>(c.badAnswers.size());
        serial.clearLog();
        boxes.clear();
        form->Memo1->clear();
        // A count left from before must not show up: the box reports only this test's errors.
        form->ErrCount = 9;

        form->But_TestClick(form->But_Test);
        for (int i = 0; i < 12; ++i) {
            const bool bad = std::find(c.badAnswers.begin(), c.badAnswers.end(), i) != c.badAnswers.end();
            // In the second case every answer is bad, with the other check byte off.
            answer(bad ? BadAnswer(c.sumByte) : ReplyFrame('T'));
        }
        clock.advanceMs(1000);

        ASSERT_EQ(boxes.shown().size(), 1u) << errors;
        const auto& box = boxes.shown()[0].request;
        EXPECT_EQ(box.text, BadLine(errors));
        EXPECT_EQ(box.caption, QString());
        EXPECT_EQ(box.flags, 0x2010u);
        // The result box has no caption and no owner, unlike the box for too many resends.
        EXPECT_EQ(box.owner, platform::BoxOwner::None);
        // A bad result goes only to the box; the pane stays empty.
        EXPECT_TRUE(memoText().isEmpty());
        // A bad answer is not resent: the test goes on with the next frame.
        const auto frames = sent();
        ASSERT_EQ(frames.size(), 12u) << errors;
        for (std::uint16_t i = 0; i < 12; ++i)
            EXPECT_EQ(ParamOf(frames[i].frame), i);
        EXPECT_FALSE(shown(form->ProgressBar1));
        EXPECT_FALSE(shown(form->LabelPrgrsBar));
    }
}

TEST_F(LineTest, AResendRepeatsTheFrameUnchangedAndCountsAsAnError)
{
    form->But_TestClick(nullptr);
    for (int i = 0; i < 4; ++i)
        answer(ReplyFrame('T'));
    clock.advanceMs(1000);  // a rebuilt frame would carry other bytes now
    answer(ReplyFrame('R'));
    for (int i = 4; i < 12; ++i)
        answer(ReplyFrame('T'));

    const auto frames = sent();
    ASSERT_EQ(frames.size(), 13u);
    // The resend repeats frame 4's bytes even though its second, and so its seed, has moved on.
    EXPECT_EQ(frames[5].frame, frames[4].frame);
    EXPECT_NE(frames[5].second, frames[4].second);
    std::vector<std::uint16_t> params;
    for (const Sent& s : frames)
        params.push_back(ParamOf(s.frame));
    EXPECT_EQ(params, (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 4, 5, 6, 7, 8, 9, 10, 11}));
    // The R alone counts as the one error.
    EXPECT_EQ(boxTexts(), (std::vector<QString>{BadLine(1)}));
}

TEST_F(LineTest, FramesOfOneSecondCarryTheSameBytes)
{
    // Moves to the start of a second, so the first two frames, 400 ms apart, share a calendar
    // second.
    clock.advanceUs(1'000'000 - clock.nowUs() % 1'000'000);  // at the start of a second
    form->But_TestClick(nullptr);
    answer(ReplyFrame('T'));
    clock.advanceMs(1000);
    answer(ReplyFrame('T'));

    const auto frames = sent();
    ASSERT_EQ(frames.size(), 3u);
    ASSERT_EQ(frames[0].second, frames[1].second);
    EXPECT_EQ(DataOf(frames[0].frame), DataOf(frames[1].frame));
    EXPECT_NE(frames[0].frame, frames[1].frame);  // Param and Sum differ
    ASSERT_NE(frames[1].second, frames[2].second);
    // Frame 2 went out after the extra second, so its payload differs.
    EXPECT_NE(DataOf(frames[1].frame), DataOf(frames[2].frame));
}

TEST_F(LineTest, AnAnswerWithoutARunningTestIsTheAnswerToFrameZero)
{
    form->ProgressBar1->setValue(50);
    // With no test running, a bad T answer is taken as the answer to frame 0: one error, TestCount
    // 1, the bar reset to 0 and hidden, and frame 1 sent.
    answer(BadAnswer());

    EXPECT_EQ(form->ErrCount, 1);
    EXPECT_EQ(form->TestCount, 1);
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    EXPECT_FALSE(shown(form->ProgressBar1));
    auto frames = sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame, TestFrame(1, frames[0].second));

    for (int i = 0; i < 11; ++i)
        answer(ReplyFrame('T'));
    frames = sent();
    ASSERT_EQ(frames.size(), 11u);
    // Eleven more answers take frames 1 to 11, and the last one ends the test with one error
    // reported.
    EXPECT_EQ(ParamOf(frames.back().frame), 11);
    EXPECT_EQ(boxTexts(), (std::vector<QString>{BadLine(1)}));
    EXPECT_EQ(form->TestCount, 0);
}

TEST_F(LineTest, TheResendLimitStopsTheTestWithoutAResult)
{
    form->But_TestClick(nullptr);
    for (int i = 0; i < 5; ++i)
        answer(BadAnswer());
    // After five bad answers frame 5 is the sixth write.
    const Bytes frame5 = lastWrite();
    for (int i = 0; i < 15; ++i)
        answer(ReplyFrame('R'));
    EXPECT_TRUE(boxes.shown().empty());
    // Fifteen resends bring the count to 20, still within the limit, so 6 + 15 = 21 writes, each
    // resend a copy of frame 5.
    ASSERT_EQ(writes().size(), 21u);
    EXPECT_EQ(lastWrite(), frame5);

    // The twenty-first error passes the limit: nothing is sent and the limit box takes the
    // result's place; the bar hides while the label keeps its caption.
    answer(ReplyFrame('R'));
    EXPECT_EQ(writes().size(), 21u);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].request.text, TooManyErrors);
    EXPECT_FALSE(shown(form->ProgressBar1));
    EXPECT_TRUE(shown(form->LabelPrgrsBar));
    EXPECT_EQ(form->LabelPrgrsBar->text(), TestCaption);
    EXPECT_EQ(form->TestCount, 0);
    EXPECT_TRUE(memoText().isEmpty());

    // A new test starts over with a clean count: resends are served again.
    serial.clearLog();
    form->But_TestClick(nullptr);
    // Starting the test zeroes the error count.
    EXPECT_EQ(form->ErrCount, 0);
    answer(ReplyFrame('R'));
    ASSERT_EQ(writes().size(), 2u);
    EXPECT_EQ(ParamOf(writes()[0]), 0);
    // The R after frame 0 gets frame 0 again, and no new box appears.
    EXPECT_EQ(writes()[1], writes()[0]);
    EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST_F(LineTest, TheGuardRefusesAClosedPortAndALoaderThatIsNotReady)
{
    receive(ReplyFrame('O'));
    // A refused start leaves the error count alone, so the 4 set here stays.
    form->ErrCount = 4;
    form->But_TestClick(nullptr);
    // On an open port this click closes it, so the second start finds the port closed.
    form->Open_portClick(form->Open_port);
    form->But_TestClick(nullptr);

    EXPECT_EQ(boxTexts(), (std::vector<QString>{QStringLiteral("Talvex не в режиме программирования"),
                                                QStringLiteral("COM порт не открыт")}));
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(form->ErrCount, 4);
    EXPECT_FALSE(shown(form->ProgressBar1));
    EXPECT_FALSE(shown(form->LabelPrgrsBar));
}

}  // namespace
