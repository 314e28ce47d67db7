/*
 * Runs the line test: twelve 't' frames of random data, numbered 0 to 11. Each frame is sent only
 * when the T answer to the one before reaches LineTestAnswer. Bad sums and the R resend requests
 * counted elsewhere both raise ErrCount. At the end the result is reported, and a pending upload
 * (UploadMode 'g') may start.
 */
#include "console/Unit1.h"

#include "platform/clock.h"
#include "platform/dialogs.h"

#include <cstdlib>

namespace {

// Frames 0 to 11: the answer to frame 11 ends the test.
constexpr std::uint16_t LastTestFrame = 11;

}  // namespace

void TForm1::But_TestClick(QObject*)
{
    if (!CheckReady())
        return;
    // Both counters start at zero, so that the count reported covers only this test.
    TestCount = 0;
    ErrCount = 0;
    ShowProgress(QStringLiteral("Тест связи с датчиком"));
    SendTestFrame();
}

bool TForm1::SendTestFrame()
{
    // The seed changes once a second: frames sent within one second carry the same bytes.
    std::srand(static_cast<unsigned>(platform::Clock::current().calendarSeconds()));
    for (std::size_t i = 0; i < CmdDataSize; ++i)
        TxFrame.Data()[i] = static_cast<std::uint8_t>(std::rand() & 0xFF);
    // TestCount travels as the parameter, which tells the device the frame's number.
    return SendCommand('t', TestCount, 128);
}

void TForm1::LineTestAnswer()
{
    if (CheckReplySum() != 0)
        ++ErrCount;
    ProgressBar1->setValue(TestCount * 100 / 10);
    if (TestCount < LastTestFrame) {
        ++TestCount;
        SendTestFrame();
        return;
    }
    EndLineTest();
}

void TForm1::EndLineTest()
{
    ProgressBar1->setVisible(false);
    LabelPrgrsBar->setVisible(false);
    TestCount = 0;

    // With no errors the upload that may be waiting starts without a question.
    if (ErrCount == 0) {
        Memo1->LinesAdd(QStringLiteral("Связь хорошая. Тест завершен с %1 ошибками").arg(ErrCount));
    } else {
        QString text = QStringLiteral("Связь плохая. Тест завершен с %1 ошибками").arg(ErrCount);
        const bool uploadWaits = UploadMode == 'g';
        if (uploadWaits)
            text += QStringLiteral("\nПродолжить?");
        const std::uint32_t buttons = uploadWaits ? platform::MB_YESNO : platform::MB_OK;
        // IDNO can only come when Yes/No buttons are shown. An OK box falls through, but it starts
        // nothing unless an upload waits.
        if (platform::MessageBoxA(nullptr, text, QString(), platform::MB_TASKMODAL | platform::MB_ICONERROR | buttons)
            == platform::IDNO)
            return;
    }
    if (UploadMode == 'g')
        StartUpload();
}

void TForm1::ShowProgress(const QString& caption)
{
    ProgressBar1->setValue(0);
    ProgressBar1->setVisible(true);
    LabelPrgrsBar->setText(caption);
    LabelPrgrsBar->adjustSize();
    LabelPrgrsBar->setVisible(true);
}
