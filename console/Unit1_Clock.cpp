#include "console/Unit1.h"

#include "platform/combo.h"
#include "platform/text.h"

#include <algorithm>
#include <iterator>

namespace {

using TLabeledEditPtr = platform::TLabeledEdit*;

// A clock value: its edit box, and where and how wide (in bytes) it stands in the data of
// command j and reply J.
struct ClockValue {
    TLabeledEditPtr TForm1::*edit;
    std::size_t dataOffset;
    std::size_t width;
};

constexpr ClockValue ClockValues[] = {
    {&TForm1::Lbl_PLLM, 4, 2},      {&TForm1::Lbl_PLLN, 6, 2},  {&TForm1::Lbl_PLLP, 8, 2},
    {&TForm1::Lbl_AHB_Psc, 16, 2},  {&TForm1::Lbl_HCLK, 20, 4}, {&TForm1::Lbl_APB1_Psc, 24, 2},
    {&TForm1::Lbl_Smpl, 32, 2},     {&TForm1::Lbl_Full, 34, 2},
};

// Command j fills Data 0-39 with 0xFF and puts the sensor index at Data 40.
constexpr std::size_t ClockFillSize = 40;
constexpr std::size_t SensorIndexOffset = 40;

void PutLittleEndian(std::uint8_t* at, std::uint32_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetLittleEndian(const std::uint8_t* at, std::size_t bytes)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return value;
}

}  // namespace

void TForm1::ButChngFREQClick(QObject* Sender)
{
    if (!CheckReady())
        return;

    std::uint8_t* data = TxFrame.Data();
    std::fill(data, data + ClockFillSize, 0xFF);
    data[SensorIndexOffset] = static_cast<std::uint8_t>(platform::ItemIndex(*CmbBx_Sel_sens));
    if (Sender == ButChngFREQ) {
        for (const ClockValue& value : ClockValues) {
            const QString text = (this->*value.edit)->text();
            // An empty box sends all ones, the same bytes as a read request.
            const auto number = text.isEmpty() ? 0xFFFFFFFFu : static_cast<std::uint32_t>(platform::TextToInt(text));
            PutLittleEndian(data + value.dataOffset, number, value.width);
        }
    }
    SendCommand('j', 0, 2);
    ErrCount = 0;
}

void TForm1::ButCHEXTPARAMClick(QObject*)
{
    if (!CheckReady())
        return;

    const TLabeledEditPtr boxes[] = {lblParam1, lblParam2, lblParam3, lblParam4, lblParam5, lblParam6};
    std::uint8_t* data = TxFrame.Data();
    for (std::size_t n = 0; n < std::size(boxes); ++n) {
        const QString text = boxes[n]->text();
        const auto number = text.isEmpty() ? 0u : static_cast<std::uint32_t>(platform::TextToInt(text));
        PutLittleEndian(data + 4 * n, number, 4);
    }
    SendCommand('z', 0, 2);
    ErrCount = 0;
}

void TForm1::ShowPllParams(const std::uint8_t* data)
{
    for (const ClockValue& value : ClockValues)
        (this->*value.edit)->setText(QString::number(GetLittleEndian(data + value.dataOffset, value.width)));
}
