// The receive poll, the reply dispatcher, resend requests and programming mode.
#include "console_fixture.h"

#include "platform/text.h"

namespace {

using Op = platform::FakeSerial::Op;

struct ReceiveTest : ConsoleTest {
    void SetUp() override
    {
        ConsoleTest::SetUp();
        openPort();
        serial.clearLog();
    }

    std::int64_t lastReadUs() const
    {
        std::int64_t at = -1;
        for (const auto& call : serial.log())
            if (call.op == Op::ReadFile)
                at = call.timeUs;
        return at;
    }

    int statusQueries() const
    {
        int queries = 0;
        for (const auto& call : serial.log())
            queries += call.op == Op::ClearCommError;
        return queries;
    }

    int readsOfOneByte() const
    {
        int reads = 0;
        for (const auto& call : serial.log())
            reads += call.op == Op::ReadFile && call.value == 1 && call.ok;
        return reads;
    }
};

TEST_F(ReceiveTest, StrayBytesAreDroppedOnePerTickAndTheReplyAfterThemIsHandled)
{
    Bytes bytes(10, 0x55);
    const Bytes reply = ReplyFrame('Z');
    bytes.insert(bytes.end(), reply.begin(), reply.end());
    serial.feed(bytes);

    clock.advanceMs(20);  // ten ticks: ten stray bytes
    EXPECT_EQ(readsOfOneByte(), 10);
    EXPECT_TRUE(memoText().isEmpty());
    clock.advanceMs(2);
    EXPECT_EQ(memoText(), QStringLiteral("Запись раширенных параметров - OK"));
    EXPECT_EQ(serial.pending(), 0u);
}

TEST_F(ReceiveTest, FramingDecidesWhetherAReplyIsDispatched)
{
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        bool dispatched;
    };
    const Case cases[] = {
        {"well framed", [](Bytes&) {}, true},
        {"CR among the data, tag wrong", [](Bytes& r) { r[30] = 0x0D; r[2] = 'X'; }, true},
        {"CR in the check value", [](Bytes& r) { r[68] = 0x0D; }, true},
        {"another tag", [](Bytes& r) { r[4] = 'X'; }, false},
        {"no CR at all", [](Bytes& r) { r[70] = 0; }, false},
    };
    for (const Case& c : cases) {
        form->Memo1->clear();
        Bytes reply = ReplyFrame('Z');
        c.damage(reply);
        receive(reply);
        EXPECT_EQ(!memoText().isEmpty(), c.dispatched) << c.what;
        EXPECT_TRUE(boxes.shown().empty()) << c.what;
        EXPECT_EQ(serial.pending(), 0u) << c.what;
    }
    EXPECT_TRUE(writes().empty());
}

TEST_F(ReceiveTest, CodesWithoutARowAreReadWholeAndDoNothing)
{
    for (char code : {'C', 'a', 'F', 'I', 'P', '\0', '\xFF'}) {
        receive(ReplyFrame(code));
        EXPECT_EQ(serial.pending(), 0u) << int(code);
    }
    EXPECT_TRUE(memoText().isEmpty());
    EXPECT_TRUE(writes().empty());
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(form->IsPortOpen());
    EXPECT_FALSE(form->IsLoaderReady());
}

TEST_F(ReceiveTest, AStartByteMovesTheTurnaroundTo500Ms)
{
    form->SendFrame(form->TxFrame.Bytes, CmdFrameSize);  // armed for 360 ms at t0
    const std::int64_t sentUs = serial.log()[1].timeUs;
    serial.clearLog();
    serial.feedAt(sentUs + 300'000, ReplyFrame('F'));
    clock.advanceMs(1000);
    const auto& changes = serial.rtsChanges();
    ASSERT_TRUE(changes.back().set);
    // The start byte was read at the first tick after 300 ms; the line turned 500 ms later.
    EXPECT_GE(changes.back().timeUs, sentUs + 800'000);
    EXPECT_LE(changes.back().timeUs, sentUs + 803'000);
}

TEST_F(ReceiveTest, TextsAreDecodedFromWindows1251)
{
    const QString hello = QStringLiteral("Привет, датчик №1");
    receive(ReplyFrame('b', Cp1251Text(platform::ToCp1251(hello))));
    EXPECT_EQ(memoText(), hello);
}

TEST_F(ReceiveTest, ATextWithoutZeroRunsIntoTheCheckValueAndTheCr)
{
    // 62 times 0xC0 sum to 85 + 62 * 192 = 0x2ED5: the check value reads ".Х" in Windows-1251,
    // and the CR after it stays on the line as its control picture.
    receive(ReplyFrame('b', Bytes(62, 0xC0)));
    EXPECT_EQ(memoText(), QString(62, QChar(0x0410)) + QStringLiteral(".Х\u240D"));
    EXPECT_EQ(form->Memo1->document()->blockCount(), 1);
}

TEST_F(ReceiveTest, EachTextIsExactlyOneLineOfThePane)
{
    struct Case {
        const char* what;
        std::vector<std::pair<char, QByteArray>> replies;
        QStringList lines;
    };
    QByteArray everyByte;
    for (int b = 1; b < static_cast<int>(ReplyDataSize); ++b)
        everyByte.append(static_cast<char>(b));
    QByteArray everyHighByte;
    for (int b = 0xC3; b <= 0xFF; ++b)
        everyHighByte.append(static_cast<char>(b));
    const Case cases[] = {
        {"CR inside", {{'b', platform::ToCp1251(QStringLiteral("до\rпосле"))}}, {QStringLiteral("до\u240Dпосле")}},
        {"LF and CR LF inside", {{'b', "a\nb\r\nc"}}, {QStringLiteral("a\u240Ab\u240D\u240Ac")}},
        {"empty, then a text", {{'b', ""}, {'b', "X"}}, {QString(), QStringLiteral("X")}},
        {"two empty texts", {{'b', ""}, {'Y', ""}}, {QString(), QString()}},
        {"a text, then an empty one", {{'b', "X"}, {'b', ""}}, {QStringLiteral("X"), QString()}},
        {"control bytes 1 to 61", {{'b', everyByte}}, {QString(everyByte).replace('\r', QChar(0x240D)).replace('\n', QChar(0x240A))}},
        {"bytes C3 to FF", {{'Y', everyHighByte}}, {platform::FromCp1251(everyHighByte)}},
    };
    for (const Case& c : cases) {
        // On an empty pane, and on one that "Очистить" has just emptied.
        for (const bool clearedFirst : {false, true}) {
            form->Memo1->clear();
            if (clearedFirst) {
                receive(ReplyFrame('b', Cp1251Text("earlier")));
                form->ButClear->click();
            }
            for (const auto& [code, text] : c.replies)
                receive(ReplyFrame(code, Cp1251Text(text)));
            EXPECT_EQ(form->Memo1->document()->blockCount(), c.lines.size()) << c.what;
            EXPECT_EQ(memoText(), c.lines.join(QLatin1Char('\n'))) << c.what;
        }
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(ReceiveTest, ReplyYSendsCommandSBeforeTheTextAppears)
{
    std::size_t writesWhenShown = 0;
    QObject::connect(form->Memo1, &QPlainTextEdit::textChanged, [&] { writesWhenShown = serial.writes().size(); });
    receive(ReplyFrame('Y', Cp1251Text(platform::ToCp1251(QStringLiteral("Готово")))));
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writesWhenShown, 1u);
    const Bytes s = writes()[0];
    EXPECT_EQ(s[1], 's');
    EXPECT_EQ(s[2], 1);
    EXPECT_EQ(s[4], 128);
    EXPECT_EQ(memoText(), QStringLiteral("Готово"));
}

TEST_F(ReceiveTest, CommandSRightAfterStartIsTheZeroFrameWithItsSum)
{
    receive(ReplyFrame('Y'));
    Bytes expected(CmdFrameSize, 0);
    expected[0] = 0x2A;
    expected[1] = 0x73;
    expected[2] = 0x01;
    expected[4] = 0x80;
    expected[136] = 0xF4;
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes()[0], expected);
}

TEST_F(ReceiveTest, ResendRequestsAreServedUpToTwentyThenReported)
{
    enterProgrammingMode();
    serial.clearLog();
    form->ButExit->click();
    const Bytes x = lastWrite();
    form->ProgressBar1->setVisible(true);
    form->TestCount = 7;

    for (int i = 0; i < 20; ++i)
        receive(ReplyFrame('R'), 700);
    ASSERT_EQ(writes().size(), 21u);
    for (const Bytes& frame : writes())
        EXPECT_EQ(frame, x);
    EXPECT_TRUE(boxes.shown().empty());

    for (int i = 0; i < 2; ++i) {
        receive(ReplyFrame('R'), 700);
        ASSERT_EQ(boxes.shown().size(), static_cast<std::size_t>(i + 1));
        const auto& box = boxes.shown().back().request;
        EXPECT_EQ(box.text, QStringLiteral("Много ошибок!\nПроверьте линию связи с датчиком и питание"));
        EXPECT_EQ(box.caption, QStringLiteral("ERR "));
        EXPECT_EQ(box.flags, 0x2010u);
        EXPECT_EQ(box.owner, platform::BoxOwner::Application);
    }
    EXPECT_EQ(writes().size(), 21u);
    EXPECT_EQ(form->ErrCount, 22);
    EXPECT_FALSE(form->ProgressBar1->isVisibleTo(form.get()));
    EXPECT_EQ(form->TestCount, 0);
}

TEST_F(ReceiveTest, RepliesAreHandledWhileTheErrorBoxIsOpen)
{
    form->ErrCount = 20;
    boxes.expect({platform::IDOK, [&] { receive(ReplyFrame('Z')); }});
    form->ProgressBar1->setVisible(true);
    receive(ReplyFrame('R'));
    EXPECT_EQ(memoText(), QStringLiteral("Запись раширенных параметров - OK"));
    EXPECT_FALSE(form->ProgressBar1->isVisibleTo(form.get()));
}

// A device stuck asking for resends: while the box is open every further request is counted and
// neither answered nor reported again, so the box never opens inside itself.
TEST_F(ReceiveTest, ResendRequestsWhileTheErrorBoxIsOpenAreOnlyCounted)
{
    form->ErrCount = 20;
    form->ProgressBar1->setVisible(true);
    form->TestCount = 5;
    boxes.expect({platform::IDOK, [&] {
                      for (int i = 0; i < 30; ++i)
                          receive(ReplyFrame('R'), 200);
                      EXPECT_TRUE(form->ProgressBar1->isVisibleTo(form.get()));
                  }});
    receive(ReplyFrame('R'));

    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(form->ErrCount, 51);
    EXPECT_TRUE(writes().empty());
    EXPECT_FALSE(form->ProgressBar1->isVisibleTo(form.get()));
    EXPECT_EQ(form->TestCount, 0);

    // Once it is closed, the next request past the limit shows it again.
    receive(ReplyFrame('R'));
    EXPECT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(form->ErrCount, 52);
}

TEST_F(ReceiveTest, ProgrammingModeBlinksFromBUntilO)
{
    receive(ReplyFrame('B'), 2);
    ASSERT_TRUE(form->IsLoaderReady());
    const std::int64_t startUs = lastReadUs();
    const auto at = [&](std::int64_t ms) { clock.advanceUs(startUs + ms * 1000 - clock.nowUs()); };
    at(499);
    EXPECT_FALSE(form->iLedReady->Active());
    at(500);
    EXPECT_TRUE(form->iLedReady->Active());

    // A second B keeps the phase: the next toggle still comes 1000 ms after the first B.
    receive(ReplyFrame('B'), 2);
    at(999);
    EXPECT_TRUE(form->iLedReady->Active());
    at(1000);
    EXPECT_FALSE(form->iLedReady->Active());
    at(1500);
    ASSERT_TRUE(form->iLedReady->Active());

    receive(ReplyFrame('O'), 2);
    EXPECT_FALSE(form->iLedReady->Active());
    EXPECT_FALSE(form->IsLoaderReady());
    form->ButExit->click();
    EXPECT_EQ(boxTexts(), (std::vector<QString>{QStringLiteral("Talvex не в режиме программирования")}));
}

TEST_F(ReceiveTest, ReplyXClosesThePortAndPollingStops)
{
    enterProgrammingMode();
    receive(ReplyFrame('X'));
    EXPECT_FALSE(form->IsPortOpen());
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_FALSE(form->IsLoaderReady());
    EXPECT_EQ(form->Open_port->text(), QStringLiteral("Открыть порт"));
    serial.clearLog();
    clock.advanceMs(100);
    EXPECT_TRUE(serial.log().empty());
}

TEST_F(ReceiveTest, ReplyQEndsTheProgressDisplayAndFreesThePortButton)
{
    form->ProgressBar1->setVisible(true);
    form->LabelPrgrsBar->setVisible(true);
    form->Open_port->setEnabled(false);
    receive(ReplyFrame('Q'));
    EXPECT_FALSE(form->ProgressBar1->isVisibleTo(form.get()));
    EXPECT_FALSE(form->LabelPrgrsBar->isVisibleTo(form.get()));
    EXPECT_TRUE(form->Open_port->isEnabled());
}

TEST_F(ReceiveTest, ReplyJAddsItsLine)
{
    receive(ReplyFrame('J'));
    EXPECT_EQ(memoText(), QStringLiteral("Запись новых параметров - OK"));
}

TEST_F(ReceiveTest, AReplyThatStopsShortIsDroppedWithinTheBoundAndPollingGoesOn)
{
    const Bytes reply = ReplyFrame('Z');
    serial.feed(Bytes(reply.begin(), reply.begin() + 40));
    const std::int64_t startUs = clock.nowUs();
    clock.advanceMs(2);
    // The tick waited for the rest about four line times of 70 bytes, sleeping, then gave up.
    EXPECT_GE(clock.nowUs() - startUs, 580'000);
    EXPECT_LE(clock.nowUs() - startUs, 600'000);
    EXPECT_TRUE(memoText().isEmpty());

    clock.advanceMs(200);  // the 39 bytes left are dropped one per tick
    EXPECT_EQ(serial.pending(), 0u);
    receive(reply);
    EXPECT_EQ(memoText(), QStringLiteral("Запись раширенных параметров - OK"));
}

TEST_F(ReceiveTest, AShortReadIsNotTakenForAReply)
{
    serial.feed(ReplyFrame('Z'));
    serial.shortReads(30, 2);  // the start byte, then 30 of the 70 bytes after it
    clock.advanceMs(2);
    EXPECT_TRUE(memoText().isEmpty());
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(ReceiveTest, AFailingReadShowsOneBoxAndThePortCanStillBeClosed)
{
    serial.feed(ReplyFrame('Z'));
    serial.failAlways(Op::ReadFile, true);
    clock.advanceMs(100);
    EXPECT_EQ(boxTexts(), (std::vector<QString>{QStringLiteral("Невозможно считать пришедшие данные из COM порта")}));
    EXPECT_EQ(boxes.shown()[0].request.caption, QStringLiteral("ERR "));
    form->Open_port->click();
    EXPECT_FALSE(form->IsPortOpen());
    EXPECT_EQ(boxes.shown().size(), 1u);
}

// A line that hangs up (an adapter pulled out): every query and read fails and no readiness
// comes. The poll asks about once a second, shows nothing, and the port closes and opens again
// once the device is back.
TEST_F(ReceiveTest, AHungUpLineIsAskedRarelyProducesNoBoxesAndCanBeReopened)
{
    serial.feed(ReplyFrame('Z'));
    serial.failAlways(Op::ClearCommError, true);
    serial.failAlways(Op::ReadFile, true);
    clock.advanceMs(10'000);
    EXPECT_LE(statusQueries(), 11);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(form->Timer1->Enabled());
    form->Open_port->click();
    EXPECT_FALSE(form->IsPortOpen());

    serial.failAlways(Op::ClearCommError, false);
    serial.failAlways(Op::ReadFile, false);
    openPort();
    receive(ReplyFrame('J'));
    EXPECT_EQ(memoText(), QStringLiteral("Запись раширенных параметров - OK\nЗапись новых параметров - OK"));
}

// Idle, the poll sleeps: one status query a second, Timer1 enabled at 2 ms throughout. A byte
// that arrives is taken on the tick where the poll would have taken it had it never slept (the
// ticks fall 2 ms apart from the open), and while bytes wait the ticks run 2 ms apart.
TEST_F(ReceiveTest, ASilentLineCostsOneQueryASecondAndArrivingBytesKeepTheirTicks)
{
    const std::int64_t openedUs = clock.nowUs();
    clock.advanceMs(10'000);
    EXPECT_LE(statusQueries(), 11);
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_EQ(form->Timer1->Interval(), 2);

    serial.clearLog();
    Bytes bytes{0x00, 0x55, 0xAA};
    const Bytes reply = ReplyFrame('Z');
    bytes.insert(bytes.end(), reply.begin(), reply.end());
    serial.feedAt(openedUs + 10'777'777, bytes);
    clock.advanceMs(1000);
    std::vector<std::int64_t> reads;
    for (const auto& call : serial.log())
        if (call.op == Op::ReadFile)
            reads.push_back(call.timeUs - openedUs);
    EXPECT_EQ(reads, (std::vector<std::int64_t>{10'778'000, 10'780'000, 10'782'000, 10'784'000, 10'784'000}));
    EXPECT_EQ(memoText(), QStringLiteral("Запись раширенных параметров - OK"));
}

// When the readiness wait fails, input is still found: by the tick that ends a rest, within a
// second, and without a query per tick meanwhile.
TEST_F(ReceiveTest, WithoutReadinessInputIsFoundWithinASecond)
{
    serial.breakInputWatches(true);
    clock.advanceMs(500);
    serial.clearLog();
    serial.feed(ReplyFrame('Z'));
    clock.advanceMs(1000);
    EXPECT_EQ(memoText(), QStringLiteral("Запись раширенных параметров - OK"));
    EXPECT_LE(statusQueries(), 5);
}

}  // namespace
