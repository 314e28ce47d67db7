#include "console/Unit1.h"

#include "console/LineTiming.h"
#include "platform/application.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/text.h"

#include <QByteArray>
#include <QScopedValueRollback>

#include <cstring>

namespace {

// The bytes of a reply after its start marker.
constexpr std::uint32_t ReplyRest = ReplyFrameSize - 1;
// The resend requests served between two resets of the error count.
constexpr std::int32_t ResendLimit = 20;
// The longest the poll rests on a silent line. It wakes when bytes arrive; this only bounds what
// a readiness signal that never comes (a failing wait, a hung-up line) can cost: late input,
// never a poll that has stopped, and a hung-up line is asked about once a rest.
constexpr int LongestRestMs = 1000;

}  // namespace

bool TForm1::IsLoaderReady() const
{
    return Timer3->Enabled();
}

void TForm1::Timer3Timer(QObject*)
{
    iLedReady->SetActive(!iLedReady->Active());
}

void TForm1::Timer1Timer(QObject*)
{
    if (!IsPortOpen())
        return;
    if (!serial_.ClearCommError(hCom, &CommErrors, &ComStat) || ComStat.cbInQue < RxThreshold) {
        RestUntilInput();
        return;
    }
    if (ReadPort(RxBuf, 1) != 1)
        return;
    if (RxBuf[0] != ReplyStartMarker)
        return;

    Timer2->SetInterval(500);
    Timer2->SetEnabled(true);

    // A reply that does not complete in time, or that arrives short, is dropped; polling goes on
    // with the next byte. The buffer is cleared first so that nothing stale passes for a reply.
    const std::int64_t deadline = platform::Clock::current().nowUs() + WaitBoundUs(ReplyRest);
    if (!WaitForQueues(deadline, [](const platform::COMSTAT& stat) { return stat.cbInQue >= ReplyRest; }))
        return;
    std::memset(RxBuf + 1, 0, ReplyRest);
    if (ReadPort(RxBuf + 1, ReplyRest) != static_cast<std::int32_t>(ReplyRest))
        return;

    const std::uint8_t code = CheckReply(ReplyStart);
    if (code == 0 || code == 3)
        Dispatch(ReplyStart[ReplyCodeOffset]);
}

// A tick that finds nothing to take has no effect, and neither has any tick after it until bytes
// arrive: Timer1 skips them. Its countdown keeps its beat, so the tick that takes the first byte
// comes when it would have come anyway, and from there the ticks run Interval apart as long as
// bytes wait. Enabled and Interval stay as they are.
void TForm1::RestUntilInput()
{
    Timer1->Rest(LongestRestMs);
    if (inputWatch_)
        inputWatch_->Arm([this] { Timer1->Wake(); });
}

void TForm1::Dispatch(std::uint8_t code)
{
    switch (code) {
    case 'B':
        Timer3->SetEnabled(true);
        break;
    case 'G':
        SendFirstBlock();
        break;
    case 'J':
        Memo1->LinesAdd(QStringLiteral("Запись новых параметров - OK"));
        ShowPllParams(ReplyStart + ReplyDataOffset);
        break;
    case 'N':
        SendNextBlockOrFinish();
        break;
    case 'O':
        Timer3->SetEnabled(false);
        iLedReady->SetActive(false);
        break;
    case 'Q':
        EndUpload();
        break;
    case 'R':
        ResendLastFrame();
        break;
    case 'T':
        LineTestAnswer();
        break;
    case 'X':
        Open_portClick(nullptr);
        break;
    case 'Y':
        ButStayBLClick(nullptr);
        ShowDeviceText();
        break;
    case 'Z':
        Memo1->LinesAdd(QStringLiteral("Запись раширенных параметров - OK"));
        break;
    case 'b':
        ShowDeviceText();
        break;
    default:
        // F, I and P acknowledge without an effect; any other code is ignored.
        break;
    }
}

void TForm1::ResendLastFrame()
{
    ++ErrCount;
    if (ErrCount <= ResendLimit) {
        SendFrame(LastCompleteFrame.Bytes, CmdFrameSize);
        return;
    }
    // The box runs the poll while it is open; a device that keeps asking would otherwise open a
    // box inside the box for every request, without end. Those requests are counted only.
    if (ManyErrorsShown)
        return;
    {
        const QScopedValueRollback shown(ManyErrorsShown, true);
        platform::ApplicationMessageBox(QStringLiteral("Много ошибок!\nПроверьте линию связи с датчиком и питание"),
                                        QStringLiteral("ERR "),
                                        platform::MB_TASKMODAL | platform::MB_ICONERROR | platform::MB_OK);
    }
    ProgressBar1->setVisible(false);
    TestCount = 0;
}

void TForm1::ShowDeviceText()
{
    // The text ends at its first zero byte; the buffer past the reply is always zero.
    const auto* text = reinterpret_cast<const char*>(ReplyStart + ReplyDataOffset);
    const std::size_t length = ::strnlen(text, sizeof(RxBuf) - (ReplyStart + ReplyDataOffset - RxBuf));
    Memo1->LinesAdd(platform::FromCp1251(QByteArray(text, static_cast<qsizetype>(length))));
}

void TForm1::ButStayBLClick(QObject*)
{
    SendCommand('s', 1, 128);
}
