/*
 * Handlers for the commands the user starts from the window. Each one first passes CheckReady,
 * fills the data of TxFrame, and hands the command letter to SendCommand, which sets the header,
 * sums the frame and writes it. The p (interval) and i (device id) commands check their text and
 * show a box on bad input, in which case nothing is sent. The edit-change handlers empty a box
 * whose text ends in a non-digit.
 */
#include "console/Unit1.h"

#include "platform/combo.h"
#include "platform/dialogs.h"
#include "platform/text.h"

#include <algorithm>

namespace {

constexpr std::uint32_t InfoBox = platform::MB_TASKMODAL | platform::MB_ICONINFORMATION | platform::MB_OK;
constexpr std::uint32_t WarningBox = platform::MB_TASKMODAL | platform::MB_ICONWARNING | platform::MB_OK;
constexpr std::uint32_t QuestionBox = platform::MB_TASKMODAL | platform::MB_ICONINFORMATION | platform::MB_YESNO;

int ShowBox(const QString& text, std::uint32_t flags)
{
    return platform::MessageBoxA(nullptr, text, QString(), flags);
}

bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool EndsInDigit(const QString& text)
{
    return IsDigit(text.back());
}

bool IsFourDigits(const QString& text)
{
    return text.size() == 4 && std::all_of(text.begin(), text.end(), IsDigit);
}

}  // namespace

// The port is checked before the loader, so a closed port always gives the port message. The
// loader counts as ready while Timer3 is enabled: a B reply enables it and an O reply disables it.
bool TForm1::CheckReady()
{
    if (!IsPortOpen()) {
        ShowBox(QStringLiteral("COM порт не открыт"), InfoBox);
        return false;
    }
    if (!IsLoaderReady()) {
        ShowBox(QStringLiteral("Talvex не в режиме программирования"), InfoBox);
        return false;
    }
    return true;
}

void TForm1::ButChngPLLsetClick(QObject*)
{
    if (!CheckReady())
        return;

    // Nothing of p goes into TxFrame until the interval has been decided: while the question is
    // open, replies may resend TxFrame or build other frames in it.
    const auto sensorDigit = static_cast<std::uint8_t>('1' + platform::ItemIndex(*ComboBoxNoSens));

    const std::int32_t n = platform::TextToInt(Intrval_Lbl->text());
    bool refused = false;
    // There are four cases. Below 1 is refused with a warning and above 99 with a notice. From 1
    // to 9 the user is asked, and only No refuses. From 10 to 99 the value is sent without a
    // question.
    if (n < 1) {
        ShowBox(QStringLiteral("Введите интервал секунд в диапазоне 5-99"), WarningBox);
        refused = true;
    } else if (n > 99) {
        ShowBox(QStringLiteral("Интервал более 99 сек"), InfoBox);
        refused = true;
    } else if (n < 10) {
        const QString question = QStringLiteral("Интервал между посылками очень мал - %1 сек\nПродолжить?").arg(n);
        // Any answer other than IDNO goes on to send. For example, 7 answered with Yes sends the
        // digits '0' and '7'.
        refused = ShowBox(question, QuestionBox) == platform::IDNO;
    }
    // Sensor index 0 gives '1' and index 2 gives '3'.
    TxFrame.Data()[0] = sensorDigit;
    if (refused) {
        // A stopped p leaves its first fields for the commands after it, unsent and unsummed.
        TxFrame.SetCmd('p');
        TxFrame.SetParam(1);
        TxFrame.SetLen(4);
        return;
    }
    // The interval goes as two ASCII digits: 42 becomes '4' then '2'.
    TxFrame.Data()[1] = static_cast<std::uint8_t>('0' + n / 10);
    TxFrame.Data()[2] = static_cast<std::uint8_t>('0' + n % 10);
    // 'F' is sent when the box is unchecked and 'G' when it is checked.
    TxFrame.Data()[3] = static_cast<std::uint8_t>('F' + (ChkBx_Gerk->isChecked() ? 1 : 0));
    SendCommand('p', 1, 4);
    ErrCount = 0;
}

void TForm1::ButCh_ID_devClick(QObject*)
{
    if (!CheckReady())
        return;

    const QString text = Lbl_ID_dev->text();
    // Exactly four characters, each 0-9, so leading zeros pass and the value never exceeds 9999,
    // which fits in 16 bits.
    if (!IsFourDigits(text)) {
        ShowBox(QStringLiteral("Значение ID датчика должно содержать 4 цифры"), WarningBox);
        return;
    }
    const std::int32_t id = platform::TextToInt(text);
    // Low byte first: "0513" is 513, or 0x0201, giving Data 0 = 0x01 and Data 1 = 0x02.
    TxFrame.Data()[0] = static_cast<std::uint8_t>(id & 0xFF);
    TxFrame.Data()[1] = static_cast<std::uint8_t>((id >> 8) & 0xFF);
    SendCommand('i', 0, 2);
    ErrCount = 0;
}

void TForm1::ButExitClick(QObject*)
{
    if (!CheckReady())
        return;

    // This sends whatever data TxFrame already holds. ErrCount is left as it is.
    SendCommand('x', 1, 128);
}

void TForm1::RejectNonDigitEnding(QLineEdit* edit, const QString& message)
{
    const QString text = edit->text();
    // Only the last character is tested, which is the one each keystroke adds. Empty text passes,
    // so the setText below, which changes the text again, returns here at once.
    if (text.isEmpty() || EndsInDigit(text))
        return;
    ShowBox(message, InfoBox);
    edit->setText(QString());
}

void TForm1::Intrval_LblChange(QObject*)
{
    RejectNonDigitEnding(Intrval_Lbl, QStringLiteral("Введите действительные числа"));
}

void TForm1::Lbl_ID_devChange(QObject* Sender)
{
    // A Sender that is not a QLineEdit, or is null, does nothing.
    if (auto* edit = qobject_cast<QLineEdit*>(Sender))
        RejectNonDigitEnding(edit, QStringLiteral("Должны быть цифры"));
}
