// Commands p, i and x, their guard, and the digit checks of the number fields.
#include "console_fixture.h"

namespace {

struct CommandTest : ConsoleTest {
    Bytes txFrame() const { return FrameBytes(form->TxFrame); }

    void setInterval(const char* text) { form->Intrval_Lbl->setText(QString::fromUtf8(text)); }
};

TEST_F(CommandTest, TheGuardNamesTheClosedPortFirst)
{
    setInterval("");
    form->ButChngPLLset->click();
    // The ID page is hidden and disabled, so the handler is called directly instead of through a
    // click.
    form->ButCh_ID_devClick(form->ButCh_ID_dev);  // its page is hidden and disabled
    form->ButExit->click();
    const QString closed = QStringLiteral("COM порт не открыт");
    // The interval is empty here, yet each button shows the closed-port message. The port check
    // must come before the interval checks.
    EXPECT_EQ(boxTexts(), (std::vector<QString>{closed, closed, closed}));
    for (const auto& box : boxes.shown()) {
        EXPECT_EQ(box.request.caption, QString());
        EXPECT_EQ(box.request.flags, 0x2040u);
        EXPECT_EQ(box.request.owner, platform::BoxOwner::None);
    }
    // Cmd byte 0 shows that the guard stops the command before anything is written into the frame
    // buffer.
    EXPECT_EQ(txFrame()[1], 0);
}

TEST_F(CommandTest, OutsideProgrammingModeNothingIsWrittenOrSent)
{
    openPort();
    form->ErrCount = 3;
    form->ButChngPLLset->click();
    EXPECT_EQ(boxTexts(), (std::vector<QString>{QStringLiteral("Talvex не в режиме программирования")}));
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(txFrame()[1], 0);
    EXPECT_EQ(form->ErrCount, 3);
}

TEST_F(CommandTest, CommandPCarriesSensorIntervalAndFillingSignal)
{
    struct Case {
        int item;
        const char* interval;
        bool checked;
        std::uint8_t d0, d1, d2, d3;
    };
    // Data 8 is '1' plus the combo item, Data 9-10 are the interval's two digits, and Data 11 is
    // 'F' or 'G' from the check box. "1a2" reads as 1, is sent as '0','1' and asks the below-ten
    // question first.
    const Case cases[] = {
        {0, "60", false, '1', '6', '0', 'F'},
        {3, "99", true, '4', '9', '9', 'G'},
        {1, "10", false, '2', '1', '0', 'F'},
        {2, " 12", false, '3', '1', '2', 'F'},
        {0, "1a2", false, '1', '0', '1', 'F'},
    };
    openAndReady();
    for (const Case& c : cases) {
        form->ErrCount = 5;
        form->ComboBoxNoSens->setCurrentIndex(c.item);
        setInterval(c.interval);
        form->ChkBx_Gerk->setChecked(c.checked);
        boxes.clear();
        const Bytes before = txFrame();
        form->ButChngPLLset->click();
        // Only the "1a2" case yields an interval below ten, so only it shows the question box.
        const std::uint8_t question = c.interval[0] == '1' && c.interval[1] == 'a';
        EXPECT_EQ(boxes.shown().size(), question) << c.interval;
        EXPECT_EQ(lastWrite(), Resummed(before, {{1, 'p'}, {2, 1}, {3, 0}, {4, 4}, {5, 0},
                                                 {8, c.d0}, {9, c.d1}, {10, c.d2}, {11, c.d3}}))
            << c.interval;
        EXPECT_EQ(form->ErrCount, 0);
    }
}

TEST_F(CommandTest, IntervalsBelowTenAskFirst)
{
    struct Case {
        const char* interval;
        const char* shown;
        std::uint8_t d1, d2;
    };
    const Case cases[] = {{"5", "5", '0', '5'}, {"1", "1", '0', '1'}, {"+9", "9", '0', '9'}, {" 7", "7", '0', '7'}};
    openAndReady();
    for (const Case& c : cases) {
        setInterval(c.interval);
        boxes.clear();
        boxes.answer(platform::IDYES);
        form->ButChngPLLset->click();
        ASSERT_EQ(boxes.shown().size(), 1u);
        const auto& box = boxes.shown()[0].request;
        // The question shows the parsed number, not the typed text: "+9" shows 9 and " 7" shows 7.
        // After a Yes the number goes out with a leading '0'.
        EXPECT_EQ(box.text, QStringLiteral("Интервал между посылками очень мал - %1 сек\nПродолжить?").arg(QString::fromUtf8(c.shown)));
        EXPECT_EQ(box.flags, 0x2044u);
        EXPECT_EQ(box.caption, QString());
        EXPECT_EQ(lastWrite()[9], c.d1);
        EXPECT_EQ(lastWrite()[10], c.d2);
    }
}

TEST_F(CommandTest, RefusedIntervalsSendNothingAndLeaveTheFirstFieldsOfP)
{
    struct Case {
        const char* interval;
        const char* message;
        std::uint32_t flags;
    };
    // "", " ", "x5", "0" and every negative text get the range message. "100" gets the over-99
    // message. "5" gets the question, which is answered No.
    const Case cases[] = {
        {"", "Введите интервал секунд в диапазоне 5-99", 0x2030},
        {"0", "Введите интервал секунд в диапазоне 5-99", 0x2030},
        {"00", "Введите интервал секунд в диапазоне 5-99", 0x2030},
        {"-5", "Введите интервал секунд в диапазоне 5-99", 0x2030},
        {"-99", "Введите интервал секунд в диапазоне 5-99", 0x2030},
        {"-100", "Введите интервал секунд в диапазоне 5-99", 0x2030},
        {" ", "Введите интервал секунд в диапазоне 5-99", 0x2030},
        {"x5", "Введите интервал секунд в диапазоне 5-99", 0x2030},
        {"100", "Интервал более 99 сек", 0x2040},
        {"5", "Интервал между посылками очень мал - 5 сек\nПродолжить?", 0x2044},
    };
    openAndReady();
    form->ButExit->click();  // a complete x frame in the buffer
    const Bytes x = txFrame();
    form->ComboBoxNoSens->setCurrentIndex(2);
    for (const Case& c : cases) {
        // Set as a paste would: the digit check on each change looks only at the last character.
        form->Intrval_Lbl->blockSignals(true);
        setInterval(c.interval);
        form->Intrval_Lbl->blockSignals(false);
        boxes.clear();
        serial.clearLog();
        form->ErrCount = 4;
        boxes.answer(platform::IDNO);
        form->ButChngPLLset->click();
        ASSERT_EQ(boxes.shown().size(), 1u) << c.interval;
        EXPECT_EQ(boxes.shown()[0].request.text, QString::fromUtf8(c.message));
        EXPECT_EQ(boxes.shown()[0].request.flags, c.flags);
        EXPECT_TRUE(writes().empty());
        EXPECT_EQ(form->ErrCount, 4);
        // Cmd, Param, Len and the sensor digit are p's; the rest, the sum included, is x's.
        Bytes expected = x;
        expected[1] = 'p';
        expected[2] = 1;
        expected[4] = 4;
        expected[8] = '3';
        EXPECT_EQ(txFrame(), expected) << c.interval;
    }
    // Command x after a stopped p carries its sensor digit.
    form->ButExit->click();
    // The next x keeps the '3' that the stopped p left at Data 8, and its sum is recomputed.
    EXPECT_EQ(lastWrite(), Resummed(x, {{8, '3'}}));
}

TEST_F(CommandTest, AResendAfterAStoppedPSendsTheLastWholeFrame)
{
    openAndReady();
    form->ButExit->click();
    const Bytes x = lastWrite();
    setInterval("0");
    form->ButChngPLLset->click();
    serial.clearLog();
    receive(ReplyFrame('R'), 400);
    ASSERT_EQ(writes().size(), 1u);
    // The resend takes the last frame that actually went out, x, not the buffer that the stopped p
    // partly overwrote.
    EXPECT_EQ(writes()[0], x);
}

TEST_F(CommandTest, RepliesWhileTheQuestionIsOpenMeetWholeFrames)
{
    openAndReady();
    form->ButExit->click();
    const Bytes x = lastWrite();
    setInterval("5");
    Bytes resent;
    Bytes stayFrame;
    // Inside the open question, reply R resends the whole x frame and reply Y sends x with Cmd
    // 's'. Both must be whole frames, not the half-built p.
    boxes.expect({platform::IDYES, [&] {
                      serial.clearLog();
                      receive(ReplyFrame('R'), 400);
                      resent = lastWrite();
                      receive(ReplyFrame('Y'), 400);
                      stayFrame = lastWrite();
                  }});
    serial.clearLog();
    form->ButChngPLLset->click();
    EXPECT_EQ(resent, x);
    EXPECT_EQ(stayFrame, Resummed(x, {{1, 's'}}));
    // p goes out after the Yes on top of what the s frame left.
    EXPECT_EQ(lastWrite(), Resummed(stayFrame, {{1, 'p'}, {4, 4}, {8, '1'}, {9, '0'}, {10, '5'}, {11, 'F'}}));
}

TEST_F(CommandTest, CommandIWritesTheIdAsA16BitNumber)
{
    struct Case {
        const char* text;
        std::uint8_t low, high;
    };
    // 0123 is 123, or 0x7B. 9999 is 0x270F, which goes out low byte first.
    const Case cases[] = {{"0123", 0x7B, 0x00}, {"9999", 0x0F, 0x27}, {"0000", 0x00, 0x00}};
    openAndReady();
    for (const Case& c : cases) {
        form->Lbl_ID_dev->setText(QString::fromUtf8(c.text));
        form->ErrCount = 2;
        const Bytes before = txFrame();
        form->ButCh_ID_devClick(form->ButCh_ID_dev);  // its page is hidden and disabled
        EXPECT_EQ(lastWrite(), Resummed(before, {{1, 'i'}, {2, 0}, {3, 0}, {4, 2}, {5, 0}, {8, c.low}, {9, c.high}})) << c.text;
        EXPECT_EQ(form->ErrCount, 0);
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(CommandTest, CommandIWantsExactlyFourDecimalDigits)
{
    openAndReady();
    // Signals are blocked so the last-character digit check cannot empty the text first. Every
    // case, the Arabic-Indic digits included, must fail the four-decimal-digit rule.
    for (const char* text : {"123", "12345", "", "-123", "+123", " 123", "123 ", "12a4", "1.23", "١٢٣٤"}) {
        form->Lbl_ID_dev->blockSignals(true);
        form->Lbl_ID_dev->setText(QString::fromUtf8(text));
        form->Lbl_ID_dev->blockSignals(false);
        boxes.clear();
        const Bytes before = txFrame();
        form->ButCh_ID_devClick(form->ButCh_ID_dev);  // its page is hidden and disabled
        EXPECT_EQ(boxTexts(), (std::vector<QString>{QStringLiteral("Значение ID датчика должно содержать 4 цифры")})) << text;
        EXPECT_EQ(boxes.shown()[0].request.flags, 0x2030u);
        EXPECT_EQ(txFrame(), before);
    }
    EXPECT_TRUE(writes().empty());
}

TEST_F(CommandTest, CommandXRightAfterStartHasAZeroPayload)
{
    openAndReady();
    form->ErrCount = 6;
    form->ButExit->click();
    Bytes expected(CmdFrameSize, 0);
    expected[0] = '*';
    expected[1] = 'x';
    expected[2] = 1;
    // Param 1 and Len 128, with Data all zero. The sum starts at Cmd, leaving out the leading '*':
    // 'x' + 1 + 128 = 249, so byte 136 is 0xF9 and byte 137 is 0.
    expected[4] = 128;
    const std::uint16_t sum = 'x' + 1 + 128;
    expected[136] = sum & 0xFF;
    expected[137] = sum >> 8;
    EXPECT_EQ(lastWrite(), expected);
    // ErrCount stays 6, so command x does not reset it the way p, i, j and z do.
    EXPECT_EQ(form->ErrCount, 6);
}

TEST_F(CommandTest, DigitChecksEmptyAFieldWhoseLastCharacterIsNoDigit)
{
    QList<QLineEdit*> idAndClockBoxes = {form->Lbl_ID_dev, form->Lbl_PLLM, form->Lbl_PLLN, form->Lbl_PLLP,
                                         form->Lbl_AHB_Psc, form->Lbl_HCLK, form->Lbl_APB1_Psc, form->Lbl_Smpl,
                                         form->Lbl_Full, form->lblParam1, form->lblParam2, form->lblParam3,
                                         form->lblParam4, form->lblParam5, form->lblParam6};
    for (QLineEdit* edit : idAndClockBoxes) {
        boxes.clear();
        edit->setText(QStringLiteral("12Ж"));
        EXPECT_EQ(boxTexts(), (std::vector<QString>{QStringLiteral("Должны быть цифры")})) << edit->objectName().toStdString();
        EXPECT_EQ(boxes.shown()[0].request.flags, 0x2040u);
        EXPECT_TRUE(edit->text().isEmpty());
    }

    boxes.clear();
    form->Intrval_Lbl->clear();
    form->Intrval_Lbl->setFocus();
    // Typed keys build "12x". The interval field has its own message and empties itself once the
    // last key is not a digit.
    for (const char* typed : {"1", "2", "x"})
        form->Intrval_Lbl->insert(QString::fromUtf8(typed));
    EXPECT_EQ(boxTexts(), (std::vector<QString>{QStringLiteral("Введите действительные числа")}));
    EXPECT_TRUE(form->Intrval_Lbl->text().isEmpty());

    struct Case {
        const char* text;
        bool refused;
    };
    // Only the last character decides. "1a2", "-5" and " 12" stay, while "1a" and "5 " are
    // emptied.
    for (const Case& c : {Case{"1a2", false}, Case{"1a", true}, Case{"-5", false}, Case{" 12", false}, Case{"5 ", true}}) {
        boxes.clear();
        form->Intrval_Lbl->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(boxes.shown().size(), c.refused ? 1u : 0u) << c.text;
        EXPECT_EQ(form->Intrval_Lbl->text().isEmpty(), c.refused) << c.text;
    }
    boxes.clear();
    form->Intrval_Lbl->setText(QStringLiteral("5"));
    // Backspace to an empty field shows no box. lblPort has no digit check at all.
    form->Intrval_Lbl->backspace();
    EXPECT_TRUE(boxes.shown().empty());
    form->lblPort->setText(QStringLiteral("x"));
    EXPECT_TRUE(boxes.shown().empty());
}

}  // namespace
