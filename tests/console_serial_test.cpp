// Opening and closing the port, the line settings, the line direction and sending a frame.
#include "console_fixture.h"

#include "platform/application.h"

#include <QCoreApplication>

namespace {

using Op = platform::FakeSerial::Op;

// Drives the console form's serial link through a fake port and a virtual clock. A click on
// Open_port opens the port whose number is in lblPort, or closes the port that is open. Each test
// then checks the message boxes, the widget states and the fake's call log. Opening reads the line
// state, writes it back with fixed settings and sets RTS, which turns the line to receive.
// SendFrame clears RTS, writes the frame and waits a bounded time for the output queue to empty;
// Timer2 then sets RTS again 360 ms after the send began, or once SendFrame returns if that is
// later. The struct adds one helper that scans the call log for an open attempt.
struct SerialLinkTest : ConsoleTest {
    // True when any logged call is a CreateFile, which means the form tried to open a port at all;
    // on a fresh fixture the log is empty and this returns false.
    bool createFileCalled() const
    {
        for (const auto& call : serial.log())
            if (call.op == Op::CreateFile)
                return true;
        return false;
    }
};

// With lblPort left empty, the click only shows a prompt to search for and choose a port, with no
// owner window, and never reaches the open call.
TEST_F(SerialLinkTest, EmptyPortFieldAsksForAPortAndOpensNothing)
{
    form->Open_port->click();
    ASSERT_EQ(boxes.shown().size(), 1u);
    const auto& box = boxes.shown()[0].request;
    EXPECT_EQ(box.text, QStringLiteral("Произведите поиск и выберите COM порт для связи с TaLVEX"));
    EXPECT_EQ(box.caption, QStringLiteral(" "));
    EXPECT_EQ(box.flags, 0x2040u);
    EXPECT_EQ(box.owner, platform::BoxOwner::None);
    EXPECT_FALSE(createFileCalled());
}

TEST_F(SerialLinkTest, PortFieldThatIsNoNumberShowsTheConversionErrorAndChangesNothing)
{
    // The field must be a whole integer with nothing after it. A trailing space, a bare "$" or
    // trailing letters all fail, while leading spaces alone pass (see the next test). Each case
    // shows the conversion error quoting the field text, captioned with the application name.
    for (const char* text : {"abc", "   ", "5 ", "$", "5a"}) {
        boxes.clear();
        form->lblPort->setText(QString::fromUtf8(text));
        form->Open_port->click();
        ASSERT_EQ(boxes.shown().size(), 1u) << text;
        const auto& box = boxes.shown()[0].request;
        EXPECT_EQ(box.text, QStringLiteral("'%1' is not a valid integer value.").arg(QString::fromUtf8(text))) << text;
        EXPECT_EQ(box.caption, QCoreApplication::applicationName());
        EXPECT_EQ(box.flags & 0xF0, 0x10u);
        // hCom stays 0 here, the closed value. This differs from the INVALID_HANDLE_VALUE that a
        // failed open leaves behind.
        EXPECT_EQ(form->hCom, 0);
        EXPECT_FALSE(form->Timer1->Enabled());
        EXPECT_EQ(form->Open_port->text(), QStringLiteral("Открыть порт"));
    }
    EXPECT_FALSE(createFileCalled());
}

TEST_F(SerialLinkTest, EveryWayOfWritingFiveOpensCom5)
{
    // Leading spaces, a leading zero, a plus sign and the "$" and "0x" hex prefixes all parse to
    // 5. The second click closes the port, and clearing the log makes front() the next case's
    // CreateFile.
    for (const char* text : {"5", "  5", "05", "+5", "$5", "0x5"}) {
        form->lblPort->setText(QString::fromUtf8(text));
        form->Open_port->click();
        EXPECT_TRUE(form->IsPortOpen()) << text;
        EXPECT_EQ(serial.log().front().portName, Com5) << text;
        form->Open_port->click();
        serial.clearLog();
    }
}

TEST_F(SerialLinkTest, APortThatCannotOpenShowsItsNameAndStaysClosed)
{
    // Holding COM5 in the fake makes its open fail. "-1" is accepted as a number and gives the
    // device name COM-1, which fails as well, so both cases reach the same error box.
    serial.holdPort(Com5);
    struct Case {
        const char* field;
        const char* shownName;
    };
    for (const Case& c : {Case{"-1", "\\\\.\\COM-1"}, Case{"5", "\\\\.\\COM5"}}) {
        boxes.clear();
        form->lblPort->setText(QString::fromUtf8(c.field));
        form->Open_port->click();
        ASSERT_EQ(boxes.shown().size(), 1u);
        const auto& box = boxes.shown()[0].request;
        EXPECT_EQ(box.text, QStringLiteral("Невозможно открыть %1 порт").arg(QString::fromUtf8(c.shownName)));
        EXPECT_EQ(box.caption, QStringLiteral("ERR "));
        EXPECT_EQ(box.flags, 0x2010u);
        EXPECT_EQ(box.owner, platform::BoxOwner::Application);
        EXPECT_FALSE(form->IsPortOpen());
        // After a failed open, hCom holds INVALID_HANDLE_VALUE rather than 0, yet the form still
        // counts the port as closed and keeps the port field editable.
        EXPECT_EQ(form->hCom, platform::INVALID_HANDLE_VALUE);
        EXPECT_TRUE(form->lblPort->isEnabled());
    }
}

TEST_F(SerialLinkTest, OpenAppliesTheLineSettingsAndTurnsTheLineToReceive)
{
    // Every field of the reported state differs from what open applies, so each check shows
    // whether open overwrote the field or carried it over. Speed, byte size, parity, stop bits and
    // the five flow-control flags are replaced. The DTR and RTS control modes pass through
    // unchanged.
    platform::DCB reported;
    reported.BaudRate = 9600;
    reported.ByteSize = 7;
    reported.Parity = 2;
    reported.StopBits = 2;
    reported.fOutxCtsFlow = reported.fOutxDsrFlow = reported.fDsrSensitivity = reported.fOutX = reported.fInX = true;
    reported.fDtrControl = 1;
    reported.fRtsControl = 2;
    serial.setReportedState(reported);

    openPort();
    ASSERT_TRUE(serial.appliedState().has_value());
    const platform::DCB& applied = *serial.appliedState();
    EXPECT_EQ(applied.BaudRate, 4800u);
    EXPECT_EQ(applied.ByteSize, 8);
    EXPECT_EQ(applied.Parity, 0);
    EXPECT_EQ(applied.StopBits, 0);
    EXPECT_FALSE(applied.fOutxCtsFlow || applied.fOutxDsrFlow || applied.fDsrSensitivity || applied.fOutX || applied.fInX);
    EXPECT_EQ(applied.fDtrControl, 1);
    EXPECT_EQ(applied.fRtsControl, 2);
    // RTS set after opening means the line is turned to receive; sending clears it.
    EXPECT_TRUE(serial.rts());

    EXPECT_EQ(form->Open_port->text(), QStringLiteral("Закрыть порт"));
    EXPECT_EQ(form->Open_port->toolTip(), QStringLiteral("Закрыть выбранный COM порт"));
    EXPECT_FALSE(form->lblPort->isEnabled());
    EXPECT_FALSE(form->SpeedButton1->isEnabled());
    EXPECT_FALSE(form->ListCOMPORTS->isEnabled());
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(SerialLinkTest, ClosingRestoresThePortRowAndEndsProgrammingMode)
{
    openPort();
    // Programming mode lights iLedReady within 500 virtual ms. Closing must turn it off and stop
    // Timer1 and Timer3, as well as restoring the port row's texts and enabled states.
    enterProgrammingMode();
    clock.advanceMs(500);
    ASSERT_TRUE(form->iLedReady->Active());

    form->Open_port->click();
    EXPECT_EQ(form->hCom, 0);
    EXPECT_FALSE(serial.isOpen());
    EXPECT_EQ(form->Open_port->text(), QStringLiteral("Открыть порт"));
    EXPECT_EQ(form->Open_port->toolTip(), QStringLiteral("Открыть выбранный COM порт"));
    EXPECT_TRUE(form->lblPort->isEnabled());
    EXPECT_TRUE(form->SpeedButton1->isEnabled());
    EXPECT_TRUE(form->ListCOMPORTS->isEnabled());
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_FALSE(form->Timer3->Enabled());
    EXPECT_FALSE(form->iLedReady->Active());
}

TEST_F(SerialLinkTest, AFailedCloseLeavesThePortOpen)
{
    openPort();
    // Only the next CloseHandle fails. When the close call reports failure, the form keeps hCom
    // and every open-state widget.
    serial.failNext(Op::CloseHandle);
    form->Open_port->click();
    EXPECT_TRUE(form->IsPortOpen());
    EXPECT_EQ(form->Open_port->text(), QStringLiteral("Закрыть порт"));
    EXPECT_TRUE(form->Timer1->Enabled());
}

TEST_F(SerialLinkTest, UnreadableSettingsAreReportedAndTheOpenGoesOnFromZero)
{
    platform::DCB reported;
    reported.fDtrControl = 1;
    reported.fRtsControl = 1;
    serial.setReportedState(reported);
    // With GetCommState failing, the reported state is never copied in, so the applied state
    // starts from zero. fDtrControl ends at 0 although the fake reports 1, while fixed settings
    // such as 4800 baud are still applied.
    serial.failNext(Op::GetCommState);
    openPort();
    ASSERT_EQ(boxTexts(), (std::vector<QString>{QStringLiteral("Невозможно считать параметры COM порта")}));
    EXPECT_EQ(boxes.shown()[0].request.caption, QStringLiteral("ERR "));
    EXPECT_EQ(boxes.shown()[0].request.flags, 0x2010u);
    EXPECT_EQ(serial.appliedState()->BaudRate, 4800u);
    EXPECT_EQ(serial.appliedState()->fDtrControl, 0);
}

TEST_F(SerialLinkTest, SettingsThatDoNotTakeReleaseThePort)
{
    // A failed SetCommState releases the handle just opened and leaves the form closed. failNext
    // affects a single call, so the following click opens normally.
    serial.failNext(Op::SetCommState);
    form->lblPort->setText(QStringLiteral("5"));
    form->Open_port->click();
    EXPECT_EQ(boxTexts(), (std::vector<QString>{QStringLiteral("Невозможно установить параметры COM порта")}));
    EXPECT_FALSE(form->IsPortOpen());
    EXPECT_FALSE(serial.isOpen());
    EXPECT_EQ(form->Open_port->text(), QStringLiteral("Открыть порт"));
    EXPECT_FALSE(form->Timer1->Enabled());

    form->Open_port->click();
    EXPECT_TRUE(form->IsPortOpen());
}

TEST_F(SerialLinkTest, WithThePortClosedTheLinkOperationsDoNothing)
{
    platform::DCB dcb;
    // With no port open, GetPortState and SetPortState return 1 and the direction and send calls
    // return false. None of them touches the fake or shows a box.
    EXPECT_EQ(form->GetPortState(dcb), 1);
    EXPECT_EQ(form->SetPortState(dcb), 1);
    EXPECT_FALSE(form->SetLineDir('R'));
    EXPECT_FALSE(form->SendFrame(form->TxFrame.Bytes, CmdFrameSize));
    EXPECT_FALSE(form->Timer2->Enabled());
    EXPECT_TRUE(serial.log().empty());
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(SerialLinkTest, SendingTurnsTheLineForExactly360MsAfterArming)
{
    openPort();
    serial.clearLog();
    // Times are read from the fake clock, so the blocking wait inside SendFrame advances nowUs by
    // the simulated drain time.
    const std::int64_t armedUs = clock.nowUs();
    ASSERT_TRUE(form->SendFrame(form->TxFrame.Bytes, CmdFrameSize));
    const std::int64_t returnedUs = clock.nowUs();

    // The send first clears RTS to turn the line to transmit, and only then writes the whole frame
    // in one call.
    ASSERT_GE(serial.log().size(), 2u);
    EXPECT_EQ(serial.log()[0].op, Op::EscapeCommFunction);
    EXPECT_EQ(serial.log()[0].value, platform::CLRRTS);
    EXPECT_EQ(serial.log()[1].op, Op::WriteFile);
    EXPECT_EQ(serial.log()[1].bytes.size(), CmdFrameSize);
    // 140 bytes at 4800 baud leave the queue after about 292 ms.
    EXPECT_GE(returnedUs - armedUs, 291'000);
    EXPECT_LT(returnedUs - armedUs, 300'000);
    EXPECT_FALSE(serial.rts());

    clock.advanceMs(1000);
    const auto& changes = serial.rtsChanges();
    ASSERT_FALSE(changes.empty());
    EXPECT_TRUE(changes.back().set);
    // Timer2 sets RTS again exactly 360 ms after the send was armed, not 360 ms after SendFrame
    // returned, and then disables itself.
    EXPECT_EQ(changes.back().timeUs, armedUs + 360'000);
    EXPECT_FALSE(form->Timer2->Enabled());
}

TEST_F(SerialLinkTest, TheLineNeverTurnsBeforeTheSenderHasReturned)
{
    openPort();
    serial.setDrainBytesPerSecond(200);  // a slow line: 700 ms for a frame, still within the bound
    const std::int64_t armedUs = clock.nowUs();
    form->SendFrame(form->TxFrame.Bytes, CmdFrameSize);
    const std::int64_t returnedUs = clock.nowUs();
    // At 200 bytes a second the 140-byte frame takes 700 ms, well past the 360 ms countdown. RTS
    // still stays clear until pending timers run after SendFrame returns, so the set lands at
    // returnedUs.
    EXPECT_GT(returnedUs - armedUs, 360'000);
    EXPECT_FALSE(serial.rts());
    clock.runDue();
    EXPECT_TRUE(serial.rts());
    EXPECT_EQ(serial.rtsChanges().back().timeUs, returnedUs);
}

TEST_F(SerialLinkTest, ASecondSendWithin360MsKeepsTheFirstCountdown)
{
    openPort();
    // A drain rate of 1e9 bytes a second empties the queue at once, so the second send comes 200
    // ms into the first countdown. RTS being set at firstUs + 360000 shows that the countdown was
    // not restarted.
    serial.setDrainBytesPerSecond(1e9);
    const std::int64_t firstUs = clock.nowUs();
    form->SendFrame(form->TxFrame.Bytes, CmdFrameSize);
    clock.advanceMs(200);
    form->SendFrame(form->TxFrame.Bytes, CmdFrameSize);
    clock.advanceMs(1000);
    EXPECT_TRUE(serial.rtsChanges().back().set);
    EXPECT_EQ(serial.rtsChanges().back().timeUs, firstUs + 360'000);
}

TEST_F(SerialLinkTest, Timer2FiringAfterTheCloseOnlyStopsItself)
{
    openPort();
    form->SendFrame(form->TxFrame.Bytes, CmdFrameSize);
    // Closing while Timer2 is armed leaves it pending. When it fires, it only disables itself and
    // makes no serial call on the closed port.
    form->Open_port->click();
    serial.clearLog();
    clock.advanceMs(500);
    EXPECT_FALSE(form->Timer2->Enabled());
    EXPECT_TRUE(serial.log().empty());
}

TEST_F(SerialLinkTest, AQueueThatNeverDrainsEndsTheWaitWithinItsBound)
{
    openPort();
    // With a queue that never drains, the wait gives up between 1.1 and 1.3 s and the send fails.
    // All of that time is spent sleeping, and it holds at most 1300 ClearCommError queries, about
    // one per millisecond.
    serial.setDrainBytesPerSecond(0);
    const std::int64_t startUs = clock.nowUs();
    const std::int64_t sleptBefore = clock.sleptUs();
    EXPECT_FALSE(form->SendFrame(form->TxFrame.Bytes, CmdFrameSize));
    const std::int64_t waitedUs = clock.nowUs() - startUs;
    EXPECT_GE(waitedUs, 1'100'000);
    EXPECT_LE(waitedUs, 1'300'000);
    // The wait sleeps between queries instead of spinning: about one query a millisecond.
    EXPECT_EQ(clock.sleptUs() - sleptBefore, waitedUs);
    std::size_t queries = 0;
    for (const auto& call : serial.log())
        queries += call.op == Op::ClearCommError;
    EXPECT_LE(queries, 1300u);
}

// A line that stops taking bytes (its output buffer full): the rest of the frame is offered again
// about once a millisecond until the send's bound, and the short write fails the send.
TEST_F(SerialLinkTest, ALineThatStopsTakingBytesFailsTheSendWithinItsBound)
{
    openPort();
    serial.setDrainBytesPerSecond(0);
    // An output capacity of 100 with no drain makes the first WriteFile take bytes 0 to 99. Each
    // later try offers the remaining 140 - 100 = 40 bytes, recorded as the call's value, and has
    // none of them taken.
    serial.setOutputCapacity(100);
    const std::int64_t startUs = clock.nowUs();
    EXPECT_FALSE(form->SendFrame(form->TxFrame.Bytes, CmdFrameSize));
    const std::int64_t waitedUs = clock.nowUs() - startUs;
    EXPECT_GE(waitedUs, 1'100'000);
    EXPECT_LE(waitedUs, 1'300'000);

    std::vector<platform::FakeSerial::Call> tries;
    for (const auto& call : serial.log())
        if (call.op == Op::WriteFile)
            tries.push_back(call);
    ASSERT_GE(tries.size(), 2u);
    EXPECT_LE(tries.size(), 1300u);
    EXPECT_EQ(tries[0].bytes, Bytes(form->TxFrame.Bytes, form->TxFrame.Bytes + 100));
    EXPECT_EQ(tries[1].value, 40u);
    EXPECT_TRUE(tries[1].bytes.empty());
}

TEST_F(SerialLinkTest, AFrameTakenInPartsIsSentWhole)
{
    openPort();
    // With draining on, a capacity of 100 splits the frame into parts, and the send keeps writing
    // until every byte is out; joined together, the parts equal the frame.
    serial.setOutputCapacity(100);
    EXPECT_TRUE(form->SendFrame(form->TxFrame.Bytes, CmdFrameSize));
    Bytes sent;
    for (const Bytes& part : writes())
        sent.insert(sent.end(), part.begin(), part.end());
    EXPECT_EQ(sent, FrameBytes(form->TxFrame));
}

TEST_F(SerialLinkTest, AFailedQueueQueryEndsTheSend)
{
    openPort();
    // A failed queue query ends the send with false, but Timer2 is still armed, so RTS is set
    // again once 360 ms pass.
    serial.failNext(Op::ClearCommError);
    EXPECT_FALSE(form->SendFrame(form->TxFrame.Bytes, CmdFrameSize));
    EXPECT_FALSE(serial.rts());
    clock.advanceMs(360);
    EXPECT_TRUE(serial.rts());
}

}  // namespace
