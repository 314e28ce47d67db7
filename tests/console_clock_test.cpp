// The clock page: command j (write and read request), command z, and the replies J and Z.
#include "console_fixture.h"

#include <functional>
#include <map>

namespace {

using DataBytes = std::map<std::size_t, std::uint8_t>;

// These are the memo lines the console adds for reply J and reply Z, which the reply tests count.
const QString NewParamsLine = QStringLiteral("Запись новых параметров - OK");
const QString ExtParamsLine = QStringLiteral("Запись раширенных параметров - OK");

// Bytes at a Data position, written in order from there.
void Put(DataBytes& data, std::size_t at, const Bytes& bytes)
{
    // Bytes are stored by absolute Data position. A later Put over the same positions overrides an
    // earlier one.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        data[at + i] = bytes[i];
}

struct ClockTest : ConsoleTest {
    Bytes txFrame() const { return FrameBytes(form->TxFrame); }

    // A payload no command of the page writes in full, so that what a command keeps shows.
    void seedPayload()
    {
        // Each position gets its own value, 0x30 upward. A byte a command leaves alone therefore
        // shows as this seed, not as the command's 0xFF fill or a zero.
        for (std::size_t i = 0; i < CmdDataSize; ++i)
            form->TxFrame.Data()[i] = static_cast<std::uint8_t>(0x30 + i);
    }

    QList<QLineEdit*> clockBoxes() const
    {
        // The order matches the Data offsets of command j and reply J: 4, 6, 8, 16, 20 (four
        // bytes), 24, 32 and 34. ReplyJ compares the box texts in this order.
        return {form->Lbl_PLLM, form->Lbl_PLLN,     form->Lbl_PLLP, form->Lbl_AHB_Psc,
                form->Lbl_HCLK, form->Lbl_APB1_Psc, form->Lbl_Smpl, form->Lbl_Full};
    }
    QList<QLineEdit*> paramBoxes() const
    {
        return {form->lblParam1, form->lblParam2, form->lblParam3, form->lblParam4, form->lblParam5, form->lblParam6};
    }
    static QStringList Texts(const QList<QLineEdit*>& edits)
    {
        QStringList texts;
        for (const QLineEdit* edit : edits)
            texts << edit->text();
        return texts;
    }

    void change() { form->ButChngFREQClick(form->ButChngFREQ); }
    void read() { form->ButChngFREQClick(form->ButFill); }
    void changeExtParams() { form->ButCHEXTPARAMClick(form->ButCHEXTPARAM); }

    // The frame a command of the page must send: the frame before it with Cmd, Param 0, Len 2,
    // the given Data bytes, and the sum.
    static Bytes Sent(Bytes before, char cmd, const DataBytes& data)
    {
        // The header is Cmd at byte 1, Param 0 in bytes 2-3 and Len 2 in bytes 4-5, low byte
        // first. Data starts at frame byte 8, and the sum is recomputed over the edited bytes.
        before[1] = static_cast<std::uint8_t>(cmd);
        before[2] = 0;
        before[3] = 0;
        before[4] = 2;
        before[5] = 0;
        for (const auto& [at, value] : data)
            before[8 + at] = value;
        _SCmdFrame frame;
        std::copy(before.begin(), before.end(), frame.Bytes);
        frame.SetSum(CommandFrameSum(frame));
        return FrameBytes(frame);
    }

    // Command j's Data 0-40: all ones, the sensor index at 40, then the given clock bytes.
    static DataBytes ClockData(std::uint8_t sensor, const DataBytes& values = {})
    {
        DataBytes data;
        // Positions 0-39 are 0xFF, and a value at the same position replaces the fill. Example:
        // PLLM 8 gives data[4] = 0x08, with data[5] = 0x00 supplied by the case.
        for (std::size_t i = 0; i < 40; ++i)
            data[i] = 0xFF;
        data[40] = sensor;
        for (const auto& [at, value] : values)
            data[at] = value;
        return data;
    }
};

TEST_F(ClockTest, WithoutReadinessNoButtonOfThePageWritesOrSends)
{
    // In both the closed-port and the open-but-not-ready state, each button must show exactly one
    // message. The frame buffer and ErrCount must stay unchanged, and nothing may be written.
    // ErrCount is set to 3 so that a reset to 0 would show.
    const std::function<void()> clicks[] = {[this] { change(); }, [this] { read(); }, [this] { changeExtParams(); }};
    form->Lbl_PLLM->setText(QStringLiteral("8"));
    for (const bool portOpen : {false, true}) {
        if (portOpen) {
            openPort();
            serial.clearLog();
        }
        const QString message = portOpen ? QStringLiteral("Talvex не в режиме программирования")
                                         : QStringLiteral("COM порт не открыт");
        for (const auto& click : clicks) {
            boxes.clear();
            form->ErrCount = 3;
            const Bytes before = txFrame();
            click();
            EXPECT_EQ(boxTexts(), (std::vector<QString>{message}));
            EXPECT_EQ(txFrame(), before);
            EXPECT_TRUE(writes().empty());
            EXPECT_EQ(form->ErrCount, 3);
        }
    }
}

TEST_F(ClockTest, ReadRequestSendsTheFillAndTheSensorIndexWhateverTheBoxesHold)
{
    struct Case {
        int item;  // -1: a text that names no entry
        std::uint8_t sensor;
    };
    const Case cases[] = {{0, 0x00}, {2, 0x02}, {3, 0x03}, {-1, 0xFF}};
    openAndReady();
    seedPayload();
    form->Lbl_PLLM->setText(QStringLiteral("8"));
    form->Lbl_HCLK->setText(QStringLiteral("100000"));
    // PLLM and HCLK hold values, yet every expected frame carries the all-0xFF clock fill. The
    // read request therefore ignores the boxes, and only Data 40 follows the combo. The text that
    // names no entry expects 0xFF.
    for (const Case& c : cases) {
        if (c.item < 0)
            form->CmbBx_Sel_sens->setEditText(QStringLiteral("x"));
        else
            form->CmbBx_Sel_sens->setCurrentIndex(c.item);
        form->ErrCount = 5;
        const Bytes before = txFrame();
        read();
        EXPECT_EQ(lastWrite(), Sent(before, 'j', ClockData(c.sensor))) << c.item;
        EXPECT_EQ(form->ErrCount, 0);
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(ClockTest, ChangeWithEmptyBoxesSendsTheReadRequestsBytes)
{
    openAndReady();
    seedPayload();
    form->CmbBx_Sel_sens->setCurrentIndex(1);
    // All eight boxes are empty here. An empty box writes nothing, so change must leave the same
    // 0xFF fill that read sends.
    ASSERT_EQ(Texts(clockBoxes()), QStringList(8, QString()));
    read();
    const Bytes request = lastWrite();
    change();
    ASSERT_EQ(writes().size(), 2u);
    EXPECT_EQ(lastWrite(), request);
}

TEST_F(ClockTest, ChangeWritesEachClockValueLittleEndianInItsPlace)
{
    struct Case {
        QLineEdit* box;
        const char* text;
        std::size_t at;
        Bytes bytes;
    };
    // Traced values: 70000 is 0x11170, of which 16 bits keep 0x1170. "-1" gives 0xFFFF. "1a2"
    // stops at the letter and gives 1, and " 12" skips the space and gives 12. 100000 is 0x186A0.
    // 4294967297 is 2^32+1 and keeps 1. 65536 keeps 0. "abc5" reads as 0 rather than being skipped
    // like an empty box.
    const Case cases[] = {
        {form->Lbl_PLLM, "8", 4, {0x08, 0x00}},
        {form->Lbl_PLLM, "abc5", 4, {0x00, 0x00}},
        {form->Lbl_PLLN, "70000", 6, {0x70, 0x11}},
        {form->Lbl_PLLN, "-1", 6, {0xFF, 0xFF}},
        {form->Lbl_PLLP, "1a2", 8, {0x01, 0x00}},
        {form->Lbl_AHB_Psc, " 12", 16, {0x0C, 0x00}},
        {form->Lbl_HCLK, "100000", 20, {0xA0, 0x86, 0x01, 0x00}},
        {form->Lbl_HCLK, "-2", 20, {0xFE, 0xFF, 0xFF, 0xFF}},
        {form->Lbl_HCLK, "4294967297", 20, {0x01, 0x00, 0x00, 0x00}},
        {form->Lbl_APB1_Psc, "65536", 24, {0x00, 0x00}},
        {form->Lbl_Smpl, "+7", 32, {0x07, 0x00}},
        {form->Lbl_Full, "32768", 34, {0x00, 0x80}},
        {form->Lbl_Full, "0", 34, {0x00, 0x00}},
    };
    openAndReady();
    seedPayload();
    form->CmbBx_Sel_sens->setCurrentIndex(3);
    for (const Case& c : cases) {
        const std::string name = c.box->objectName().toStdString() + " " + c.text;
        // Every text here ends in a digit, so the per-change digit check leaves it in place and
        // shows no box.
        c.box->setText(QString::fromUtf8(c.text));
        ASSERT_TRUE(boxes.shown().empty()) << name;
        form->ErrCount = 5;
        const Bytes before = txFrame();
        change();
        DataBytes values;
        Put(values, c.at, c.bytes);
        EXPECT_EQ(lastWrite(), Sent(before, 'j', ClockData(3, values))) << name;
        EXPECT_EQ(form->ErrCount, 0);
        // Only one box holds text at a time, so the other positions must keep the 0xFF fill.
        c.box->clear();
    }
}

TEST_F(ClockTest, ExtendedParametersGoToTheDataOfTheirBoxNumber)
{
    openAndReady();
    seedPayload();
    // The parameter boxes start at "0", so the first z frame must carry 24 zero bytes at Data
    // 0-23.
    ASSERT_EQ(Texts(paramBoxes()), QStringList(6, QStringLiteral("0")));
    form->ErrCount = 5;
    Bytes before = txFrame();
    changeExtParams();
    DataBytes zeros;
    for (std::size_t i = 0; i < 24; ++i)
        zeros[i] = 0;
    EXPECT_EQ(lastWrite(), Sent(before, 'z', zeros));
    EXPECT_EQ(form->ErrCount, 0);

    struct Case {
        QLineEdit* box;
        const char* text;
        Bytes bytes;
    };
    // Box n goes to Data 4n as a 32-bit little-endian value. 305419896 is 0x12345678. 2147483648
    // is 0x80000000. "-2" becomes 0xFFFFFFFE.
    const Case cases[] = {
        {form->lblParam1, "1", {0x01, 0x00, 0x00, 0x00}},
        {form->lblParam2, "305419896", {0x78, 0x56, 0x34, 0x12}},
        {form->lblParam3, "-2", {0xFE, 0xFF, 0xFF, 0xFF}},
        {form->lblParam4, "4", {0x04, 0x00, 0x00, 0x00}},
        {form->lblParam5, "5x", {0x00, 0x00, 0x00, 0x00}},  // emptied by the digit check
        {form->lblParam6, "2147483648", {0x00, 0x00, 0x00, 0x80}},
    };
    DataBytes expected;
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        cases[n].box->setText(QString::fromUtf8(cases[n].text));
        Put(expected, 4 * n, cases[n].bytes);
    }
    EXPECT_EQ(boxTexts(), (std::vector<QString>{QStringLiteral("Должны быть цифры")}));
    // Unlike an empty clock box, the emptied fifth box is still written, as four zeros.
    ASSERT_TRUE(form->lblParam5->text().isEmpty());
    form->ErrCount = 5;
    before = txFrame();
    changeExtParams();
    EXPECT_EQ(lastWrite(), Sent(before, 'z', expected));
    EXPECT_EQ(form->ErrCount, 0);
}

TEST_F(ClockTest, ExtendedParametersAfterAChangeKeepItsTailAndAreWhatAResendSends)
{
    openAndReady();
    seedPayload();
    form->CmbBx_Sel_sens->setCurrentIndex(2);
    form->Lbl_PLLM->setText(QStringLiteral("8"));
    form->Lbl_APB1_Psc->setText(QStringLiteral("3"));
    form->Lbl_Smpl->setText(QStringLiteral("500"));
    form->Lbl_Full->setText(QStringLiteral("32768"));
    change();
    const Bytes j = lastWrite();
    form->lblParam2->setText(QStringLiteral("7"));
    changeExtParams();
    DataBytes params;
    for (std::size_t i = 0; i < 24; ++i)
        params[i] = 0;
    params[4] = 0x07;
    const Bytes z = lastWrite();
    // The z frame must be the j frame with Cmd 'z' and Data 0-23 replaced. The clock tail from
    // Data 24 on, including the sensor index at 40, stays as j left it.
    EXPECT_EQ(z, Sent(j, 'z', params));

    serial.clearLog();
    // Reply R must make the console send again exactly the z frame that went out last.
    receive(ReplyFrame('R'), 400);
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes()[0], z);
}

TEST_F(ClockTest, TheButtonsOfThePageAreBoundToTheirHandlers)
{
    openAndReady();
    form->Lbl_PLLM->setText(QStringLiteral("8"));
    emit form->ButChngFREQ->clicked();
    EXPECT_EQ(lastWrite()[1], 'j');
    // Frame byte 12 is Data 4 (PLLM). The change button writes 0x08 there, while the fill button
    // leaves 0xFF.
    EXPECT_EQ(lastWrite()[12], 0x08);
    emit form->ButFill->clicked();
    EXPECT_EQ(lastWrite()[1], 'j');
    EXPECT_EQ(lastWrite()[12], 0xFF);
    emit form->ButCHEXTPARAM->clicked();
    EXPECT_EQ(lastWrite()[1], 'z');
    EXPECT_EQ(writes().size(), 3u);
}

TEST_F(ClockTest, ReplyJShowsTheClockValuesAfterItsLine)
{
    struct Case {
        DataBytes data;
        QStringList shown;
    };
    // Traced values: 0x1234 is 4660, and 0x2710 is 10000. All-ones at 20-23 and 24-25 read back
    // unsigned as 4294967295 and 65535. 0x8000 shows as 32768, and 0x7FFF as 32767. 0x1170 is
    // 4464, and 0x186A0 is 100000.
    const Case cases[] = {
        // A carriage return in the data: the reply is dispatched all the same.
        {{{4, 0x0D}, {5, 0x00}, {6, 0x34}, {7, 0x12}, {8, 0x02}, {9, 0x00}, {16, 0x00}, {17, 0x00},
          {20, 0xFF}, {21, 0xFF}, {22, 0xFF}, {23, 0xFF}, {24, 0xFF}, {25, 0xFF}, {32, 0x10}, {33, 0x27},
          {34, 0x00}, {35, 0x80}},
         {"13", "4660", "2", "0", "4294967295", "65535", "10000", "32768"}},
        {{{4, 0x08}, {5, 0x00}, {6, 0x70}, {7, 0x11}, {8, 0x04}, {9, 0x00}, {16, 0x01}, {17, 0x00},
          {20, 0xA0}, {21, 0x86}, {22, 0x01}, {23, 0x00}, {24, 0x02}, {25, 0x00}, {32, 0x01}, {33, 0x00},
          {34, 0xFF}, {35, 0x7F}},
         {"8", "4464", "4", "1", "100000", "2", "1", "32767"}},
    };
    openAndReady();
    form->CmbBx_Sel_sens->setCurrentIndex(2);
    const QStringList params = {"11", "12", "13", "14", "15", "16"};
    for (int n = 0; n < params.size(); ++n)
        paramBoxes()[n]->setText(params[n]);

    int linesWanted = 0;
    int changesBeforeLine = 0;
    QObject watcher;
    for (QLineEdit* box : clockBoxes())
        QObject::connect(box, &QLineEdit::textChanged, &watcher, [&] {
            if (memoText().count(NewParamsLine) != linesWanted)
                ++changesBeforeLine;
        });
    for (const Case& c : cases) {
        ++linesWanted;
        // Bytes outside the given offsets are 0x5A. Any box showing a value built from them would
        // fail the comparison.
        Bytes data(ReplyDataSize, 0x5A);  // bytes no box reads
        for (const auto& [at, value] : c.data)
            data[at] = value;
        receive(ReplyFrame('J', data));
        EXPECT_EQ(memoText().count(NewParamsLine), linesWanted);
        EXPECT_EQ(changesBeforeLine, 0);
        EXPECT_EQ(Texts(clockBoxes()), c.shown);
        EXPECT_EQ(form->CmbBx_Sel_sens->currentIndex(), 2);
        EXPECT_EQ(form->CmbBx_Sel_sens->currentText(), QStringLiteral("Num 3"));
        EXPECT_EQ(Texts(paramBoxes()), params);
    }
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(writes().empty());
}

TEST_F(ClockTest, ReplyZAddsItsLineAndLeavesThePageAlone)
{
    openAndReady();
    form->CmbBx_Sel_sens->setCurrentIndex(1);
    const QStringList clock = {"1", "2", "3", "4", "5", "6", "7", "8"};
    for (int n = 0; n < clock.size(); ++n)
        clockBoxes()[n]->setText(clock[n]);
    // "-2" in a parameter box shows that reply Z leaves even a negative value untouched.
    form->lblParam3->setText(QStringLiteral("-2"));
    const QStringList params = Texts(paramBoxes());
    receive(ReplyFrame('Z', Bytes(ReplyDataSize, 0x21)));
    EXPECT_EQ(memoText().count(ExtParamsLine), 1);
    EXPECT_FALSE(memoText().contains(NewParamsLine));
    EXPECT_EQ(Texts(clockBoxes()), clock);
    EXPECT_EQ(Texts(paramBoxes()), params);
    EXPECT_EQ(form->CmbBx_Sel_sens->currentIndex(), 1);
    EXPECT_TRUE(writes().empty());
}

}  // namespace
