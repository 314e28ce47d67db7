/*
 * Owns the serial handle hCom through serial_. It opens a port with fixed line settings, closes
 * it, and reads and writes bytes. To send, the line direction is switched through RTS to transmit,
 * and Timer2 switches it back to receive when it fires. Writing and the later wait for the output
 * queue share one deadline, taken from WaitBoundUs, and both poll by sleeping without processing
 * events. Open_portClick ties the port's state to the window's buttons, to the Timer1 poll and to
 * the input watch.
 */
#include "console/Unit1.h"

#include "console/LineTiming.h"
#include "platform/application.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/text.h"

using platform::COMSTAT;
using platform::DCB;
using platform::INVALID_HANDLE_VALUE;

namespace {

constexpr std::uint32_t SerialErrorFlags = platform::MB_TASKMODAL | platform::MB_ICONERROR | platform::MB_OK;
const QString SerialErrorCaption = QStringLiteral("ERR ");

void ShowSerialError(const QString& text)
{
    platform::ApplicationMessageBox(text, SerialErrorCaption, SerialErrorFlags);
}

}  // namespace

bool TForm1::IsPortOpen() const
{
    // 0 marks a port that was closed or never opened. INVALID_HANDLE_VALUE marks a failed open.
    // Both count as closed.
    return hCom != 0 && hCom != INVALID_HANDLE_VALUE;
}

std::uint8_t TForm1::OpenPort(const std::string& portName, std::uint32_t baudRate)
{
    // On failure hCom stays INVALID_HANDLE_VALUE, and IsPortOpen treats that as closed. Result
    // codes are 1 for a failed open, 3 for settings that did not take, and 0 for success.
    hCom = serial_.CreateFile(portName);
    if (hCom == INVALID_HANDLE_VALUE) {
        ShowSerialError(QStringLiteral("Невозможно открыть ") + QString::fromStdString(portName) + QStringLiteral(" порт"));
        return 1;
    }

    DCB dcb{};
    // If the current settings cannot be read (a box has already been shown), the settings start
    // from a zeroed structure.
    if (GetPortState(dcb) != 0)
        dcb = DCB{};
    dcb.BaudRate = baudRate;
    dcb.ByteSize = 8;
    dcb.Parity = 0;
    dcb.StopBits = 0;
    // No hardware or XON/XOFF handshake: RTS is left free to serve as the line-direction switch.
    dcb.fOutxCtsFlow = false;
    dcb.fOutxDsrFlow = false;
    dcb.fDsrSensitivity = false;
    dcb.fOutX = false;
    dcb.fInX = false;
    const std::uint8_t code = SetPortState(dcb);
    // The line is put into receive direction even when the settings failed, because the handle is
    // still open at this point.
    SetLineDir('R');

    // A port whose line settings did not take is of no use: release it, so that the window and
    // IsPortOpen agree that it is closed.
    if (code != 0) {
        serial_.CloseHandle(hCom);
        hCom = 0;
    }
    return code;
}

std::uint8_t TForm1::GetPortState(DCB& dcb)
{
    if (!IsPortOpen())
        return 1;
    if (!serial_.GetCommState(hCom, dcb)) {
        ShowSerialError(QStringLiteral("Невозможно считать параметры COM порта"));
        return 2;
    }
    return 0;
}

std::uint8_t TForm1::SetPortState(DCB& dcb)
{
    if (!IsPortOpen())
        return 1;
    if (!serial_.SetCommState(hCom, dcb)) {
        ShowSerialError(QStringLiteral("Невозможно установить параметры COM порта"));
        return 3;
    }
    return 0;
}

bool TForm1::SetLineDir(char direction)
{
    if (!IsPortOpen())
        return false;
    // 'R' raises RTS and any other letter clears it. SendFrame passes 'T' to transmit.
    return serial_.EscapeCommFunction(hCom, direction == 'R' ? platform::SETRTS : platform::CLRRTS);
}

std::int32_t TForm1::ReadPort(std::uint8_t* buffer, std::uint32_t count)
{
    std::uint32_t read = 0;
    // The result is the number of bytes read, which may be fewer than count. Callers compare it
    // with what they asked for.
    if (!serial_.ReadFile(hCom, buffer, count, &read)) {
        // A port that fails to read will fail again on the next tick: stop polling it, so that one
        // box is shown and not one per tick. Closing and reopening the port starts polling anew.
        Timer1->SetEnabled(false);
        ShowSerialError(QStringLiteral("Невозможно считать пришедшие данные из COM порта"));
        return -1;
    }
    return static_cast<std::int32_t>(read);
}

bool TForm1::SendFrame(const std::uint8_t* bytes, std::uint32_t count)
{
    if (!IsPortOpen())
        return false;
    // The direction switches to transmit before writing. Timer2 switches it back to receive 360 ms
    // later, whether or not the send succeeds.
    SetLineDir('T');
    Timer2->SetInterval(360);
    Timer2->SetEnabled(true);
    // Writing and draining share one bound: a line that stops taking bytes, or stops sending
    // them, fails the send instead of holding the window.
    const std::int64_t deadline = platform::Clock::current().nowUs() + WaitBoundUs(count);
    // The send fails as soon as the write fails or the deadline passes. The output queue is only
    // waited on after every byte has been handed over.
    return WriteWhole(bytes, count, deadline)
        && WaitForQueues(deadline, [](const COMSTAT& stat) { return stat.cbOutQue == 0; });
}

bool TForm1::WriteWhole(const std::uint8_t* bytes, std::uint32_t count, std::int64_t deadlineUs)
{
    platform::Clock& clock = platform::Clock::current();
    std::uint32_t done = 0;
    for (;;) {
        // A write may take only part of the data, and the next pass resumes at done. For example,
        // a count of 10 with 6 taken first writes the last 4 from offset 6.
        if (!serial_.WriteFile(hCom, bytes + done, count - done, &BytesWritten))
            return false;
        done += BytesWritten;
        if (done >= count)
            return true;
        // The deadline is checked only after a partial write, so at least one write is always
        // tried.
        if (clock.nowUs() >= deadlineUs)
            return false;
        clock.sleepUs(WaitPollUs);
    }
}

// done is a plain function pointer, so only lambdas without captures fit. It is given ComStat,
// which is refreshed on each pass.
bool TForm1::WaitForQueues(std::int64_t deadlineUs, bool (*done)(const COMSTAT&))
{
    platform::Clock& clock = platform::Clock::current();
    for (;;) {
        if (!serial_.ClearCommError(hCom, &CommErrors, &ComStat))
            return false;
        if (done(ComStat))
            return true;
        if (clock.nowUs() >= deadlineUs)
            return false;
        clock.sleepUs(WaitPollUs);
    }
}

void TForm1::Timer2Timer(QObject*)
{
    // Timer2 fires once: it stops itself, then returns the line to receive.
    Timer2->SetEnabled(false);
    SetLineDir('R');
}

void TForm1::Open_portClick(QObject*)
{
    if (IsPortOpen()) {
        // If closing fails, the window stays in its open state.
        if (!serial_.CloseHandle(hCom))
            return;
        Open_port->setText(QStringLiteral("Открыть порт"));
        Open_port->setToolTip(QStringLiteral("Открыть выбранный COM порт"));
        lblPort->setEnabled(true);
        // The poll and the input watch are dropped before hCom is cleared, so neither of them
        // works on a handle that is gone.
        Timer1->SetEnabled(false);
        inputWatch_.reset();
        hCom = 0;
        Timer3->SetEnabled(false);
        iLedReady->SetActive(false);
        SpeedButton1->setEnabled(true);
        ListCOMPORTS->setEnabled(true);
        return;
    }

    const QString text = lblPort->text();
    if (text.isEmpty()) {
        platform::MessageBoxA(nullptr, QStringLiteral("Произведите поиск и выберите COM порт для связи с TaLVEX"),
                              QStringLiteral(" "), platform::MB_TASKMODAL | platform::MB_ICONINFORMATION | platform::MB_OK);
        return;
    }
    // The number read from lblPort makes the device name, so port 12 gives \\.\COM12.
    const std::int32_t n = platform::ToInt(text);
    const std::string portName = "\\\\.\\COM" + std::to_string(n);
    if (OpenPort(portName, LineBaudRate) != 0)
        return;

    Open_port->setText(QStringLiteral("Закрыть порт"));
    Open_port->setToolTip(QStringLiteral("Закрыть выбранный COM порт"));
    lblPort->setEnabled(false);
    // The watch exists before Timer1 starts, so the first rest of the poll can arm it.
    inputWatch_ = serial_.WatchInput(hCom);
    Timer1->SetEnabled(true);
    SpeedButton1->setEnabled(false);
    ListCOMPORTS->setEnabled(false);
}
