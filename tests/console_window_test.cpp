// The window as the program makes it: its state after construction, the Russian texts, the
// components without a place on the screen, the message pane, and the program entry.
#include "console_fixture.h"

#include "console/Entry.h"
#include "platform/application.h"
#include "platform/translations.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTabWidget>
#include <QTimer>

#include <stdexcept>

namespace {

using WindowTest = ConsoleTest;

// Checks the fields the constructor sets before any event runs, so a change to a start value shows
// up here rather than in a later exchange with the device.
TEST_F(WindowTest, StateRightAfterConstruction)
{
    EXPECT_EQ(form->hCom, 0);
    EXPECT_FALSE(form->IsPortOpen());
    // The command frame starts as CmdFrameSize zero bytes with only its first byte set to '*'.
    Bytes frame(CmdFrameSize, 0);
    frame[0] = '*';
    EXPECT_EQ(FrameBytes(form->TxFrame), frame);
    // Five characters are compared, so the zero after HEAD is part of the check and a tag with any
    // other fifth byte fails.
    EXPECT_EQ(std::string(form->ReplyTag, 5), std::string("HEAD\0", 5));
    EXPECT_EQ(form->RxThreshold, 1u);
    EXPECT_EQ(form->UploadMode, 0xFF);
    EXPECT_EQ(form->ImageLoaded, 0);
    EXPECT_EQ(form->ErrCount, 0);
    EXPECT_EQ(form->TestCount, 0);
    EXPECT_EQ(form->BlockIndex, 0);
    EXPECT_EQ(form->BlockCount, 0);
    EXPECT_EQ(form->ImageSize, 0u);
    EXPECT_TRUE(form->FileName.isEmpty());
    // Both buffers must be zero over their whole length, not only up to some fill mark.
    EXPECT_TRUE(std::all_of(std::begin(form->RxBuf), std::end(form->RxBuf), [](auto b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(std::begin(form->Image), std::end(form->Image), [](auto b) { return b == 0; }));
    EXPECT_EQ(form->ReplyStart, nullptr);
    EXPECT_EQ(form->Ports.Count, 0);
    // Building the window writes nothing to the port and does not show the window; showing it is
    // left to the program entry.
    EXPECT_TRUE(serial.log().empty());
    EXPECT_FALSE(form->isVisible());
}

// Each of the three timers is made with its own name and interval and starts disabled, so none
// ticks until a handler enables it.
TEST_F(WindowTest, ComponentsWithoutAPlaceAreMadeFromTheirSettings)
{
    struct TimerCase {
        platform::TTimer* timer;
        const char* name;
        int interval;
    };
    // The brace list lets one loop check all three timers; the streamed name tells which one
    // failed.
    for (const TimerCase& c : {TimerCase{form->Timer1.get(), "Timer1", 2}, TimerCase{form->Timer2.get(), "Timer2", 360},
                               TimerCase{form->Timer3.get(), "Timer3", 500}}) {
        EXPECT_EQ(c.timer->Name(), c.name);
        EXPECT_EQ(c.timer->Interval(), c.interval) << c.name;
        EXPECT_FALSE(c.timer->Enabled()) << c.name;
    }
    // The filter holds two description and pattern pairs, all joined by bars.
    EXPECT_EQ(form->OpenDialog1->Filter, QStringLiteral("SoftWare Talve, *.bin|*.bin|All|*.*"));

    // The window carries a style sheet, and its hint manager carries its named style, although
    // neither has a place on the screen.
    EXPECT_FALSE(form->styleSheet().isEmpty());
    EXPECT_EQ(form->sHintManager1->HintStyle(), QStringLiteral("shComicsTransparent"));
}

// A minimum size equal to the maximum keeps the window at 640 by 457, and the flags leave only a
// close box, with no minimise or maximise box.
TEST_F(WindowTest, TheWindowIsFixedWithACloseBoxOnly)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("TALVEX Tool"));
    EXPECT_EQ(form->size(), QSize(640, 457));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_EQ(form->pos(), QPoint(355, 95));
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

// Every text is read right after construction and before show(), so the constructor itself must
// put the Russian texts in place. The combo's current item, the interval's "60" and the upload
// button's tip are checked in the same pass.
TEST_F(WindowTest, RussianTextsAreInPlaceBeforeTheWindowIsShown)
{
    struct Text {
        QString actual;
        const char* expected;
    };
    const Text texts[] = {
        {form->ButExit->text(), "Штатная работа"},
        {form->ButExit->toolTip(), "Выход датчика из режима программирования и работа основной программы"},
        {form->ButClear->text(), "Очистить"},
        {form->ButClear->toolTip(), "Очистить экран сообщений"},
        {form->iLedReady->CenterLabelText(), "ЗАГР ГОТОВ"},
        {form->iLedReady->toolTip(), "Индикатор готовности загрузчика"},
        {form->PageControl1->tabText(0), "Изменить номер кода датчика"},
        {form->ButChngPLLset->text(), "Выполнть"},
        {form->ButChngPLLset->toolTip(), "Команда начала программирования"},
        {form->Intrval_Lbl->toolTip(), "Время между посылкаи (5-99 сек)"},
        {form->Intrval_Lbl->LabelCaption(), "Интервал посылок, sec"},
        {form->ChkBx_Gerk->text(), "Активация сигнала \"НАПОЛНЕНИЕ\" по срабатыванию вытяжного механизма"},
        {form->ListCOMPORTS->toolTip(), "Выбор из существующих COM портов"},
        {form->SpeedButton1->toolTip(), "Поиск существующих COM портов"},
        {form->But_Test->text(), "Тест связи"},
        {form->But_Test->toolTip(), "Тестирование связи с датчиком"},
        {form->Open_port->text(), "Открыть порт"},
        {form->Open_port->toolTip(), "Открыть выбранный COM порт"},
        {form->lblPort->LabelCaption(), "Порт №"},
        {form->lblPort->toolTip(), "Номер выбранного COM порта"},
        {form->ComboBoxNoSens->toolTip(), "Выбор номера кода датчика"},
        {form->ComboBoxNoSens->currentText(), "Num 1, f = 69800 - 70200"},
        {form->Intrval_Lbl->text(), "60"},
        {form->ButChangeSW->toolTip(), "Upload new software in Talvex"},
    };
    // The expected texts are UTF-8 literals, so fromUtf8 is needed; read as Latin-1, every
    // Cyrillic letter would become two wrong characters.
    for (const Text& t : texts)
        EXPECT_EQ(t.actual, QString::fromUtf8(t.expected));
}

// Every text the window shows, by component: all that a translation could reach.
QStringList windowTexts(const QWidget& window)
{
    // The title comes first, then for each widget its readable properties, combo items and tab
    // titles.
    QStringList texts{window.windowTitle()};
    // findChildren searches the whole tree, so widgets on hidden tab pages are listed as well.
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        // Every entry starts with the object name, so the same text on two widgets gives two
        // distinct entries.
        const QString name = widget->objectName() + u'.';
        // property() returns an invalid QVariant when the class has no such property, so only
        // existing ones are listed, each as for example "Open_port.text=Открыть порт".
        for (const char* property : {"text", "toolTip", "title", "placeholderText", "labelCaption", "centerLabelText"})
            if (const QVariant value = widget->property(property); value.isValid())
                texts << name + QString::fromLatin1(property) + u'=' + value.toString();
        // Combo items and tab titles are not properties, so they are read one by one.
        if (const auto* combo = qobject_cast<const QComboBox*>(widget))
            for (int i = 0; i < combo->count(); ++i)
                texts << name + combo->itemText(i);
        if (const auto* tabs = qobject_cast<const QTabWidget*>(widget))
            for (int i = 0; i < tabs->count(); ++i)
                texts << name + tabs->tabText(i);
    }
    return texts;
}

// Rebuilds the window under Qt's own translations for a Russian and for an English locale and
// requires the full text list to equal the one taken before.
TEST_F(WindowTest, QtsTranslationsLeaveTheConsolesOwnTextsAsTheyAre)
{
    // Taken while no translations object exists.
    const QStringList untranslated = windowTexts(*form);
    // Shows that the lister reaches the console's own Russian texts; otherwise the comparison
    // could pass without ever seeing them.
    ASSERT_TRUE(untranslated.contains(QStringLiteral("Open_port.text=Открыть порт")));
    for (const char* locale : {"ru_RU", "en_US"}) {
        // Lives only for this iteration, so makeForm builds the window under one locale at a time.
        const platform::QtTranslations qtTranslations{QLocale(QString::fromLatin1(locale))};
        makeForm();
        EXPECT_EQ(windowTexts(*form), untranslated) << locale;
    }
}

// The indicator starts unlit, and SetActive(true) switches both the body and the label to their
// lit colours.
TEST_F(WindowTest, TheIndicatorStartsUnlitAndLightsWithItsColours)
{
    EXPECT_FALSE(form->iLedReady->Active());
    EXPECT_EQ(form->iLedReady->BodyColor(), QColor(0, 27, 27));
    EXPECT_EQ(form->iLedReady->LabelColor(), QColor(0, 72, 72));
    form->iLedReady->SetActive(true);
    EXPECT_EQ(form->iLedReady->BodyColor(), QColor(0, 81, 83));
    EXPECT_EQ(form->iLedReady->LabelColor(), QColor(0, 255, 255));
}

// The first click shows that clearing an empty pane is harmless; the final append shows that no
// empty line is left in front of the next text.
TEST_F(WindowTest, ClearEmptiesThePaneAndTheNextLineIsTheFirst)
{
    form->ButClear->click();
    EXPECT_TRUE(memoText().isEmpty());
    form->Memo1->appendPlainText(QStringLiteral("one"));
    form->Memo1->appendPlainText(QStringLiteral("two"));
    form->ButClear->click();
    EXPECT_TRUE(memoText().isEmpty());
    form->Memo1->appendPlainText(QStringLiteral("three"));
    EXPECT_EQ(memoText(), QStringLiteral("three"));
    EXPECT_TRUE(form->Memo1->isReadOnly());
}

// With "abc" the handler throws; the exception ends in one message box, and the next click, with
// "5", still opens the port.
TEST_F(WindowTest, AnExceptionInAHandlerIsShownAndTheNextEventIsHandled)
{
    form->lblPort->setText(QStringLiteral("abc"));
    form->Open_port->click();
    form->lblPort->setText(QStringLiteral("5"));
    form->Open_port->click();
    // Exactly one box: the second click raised nothing.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].request.text, QStringLiteral("'abc' is not a valid integer value."));
    EXPECT_TRUE(form->IsPortOpen());
}

// Adds the application object that WinMain runs.
struct EntryTest : ConsoleTest {
    platform::TApplication application;
};

TEST_F(EntryTest, RunsTheWindowUntilItIsClosedAndLeavesThePortAsItIs)
{
    // The fixture's window is dropped so the only window is the one the factory makes.
    form.reset();
    TForm1* made = nullptr;
    // WinMain calls the factory, runs the window it returns and comes back once that window is
    // closed.
    const int result = WinMain(application, [&] {
        auto window = std::make_unique<TForm1>(nullptr, serial, registry);
        made = window.get();
        window->lblPort->setText(QStringLiteral("5"));
        window->Open_port->click();
        // A zero-delay single shot fires only once the event loop runs, so the window is closed
        // from inside WinMain's run.
        QTimer::singleShot(0, window.get(), [window = window.get()] { window->close(); });
        return window;
    });
    EXPECT_EQ(result, 0);
    // WinMain stores the window it ran in the global Form1.
    EXPECT_EQ(Form1, made);
    // After the return the port is still open and nothing was written: leaving the entry does not
    // close the port.
    EXPECT_TRUE(serial.isOpen());
    EXPECT_EQ(serial.writes().size(), 0u);
    EXPECT_TRUE(boxes.shown().empty());
}

// The factory throws: a platform::Exception is shown with its message and a full stop, any other
// exception with an empty text, and WinMain returns 0 in every case.
TEST_F(EntryTest, ExceptionsEscapingTheRegionAreShownAndTheEntryReturnsZero)
{
    struct Case {
        std::function<void()> raise;
        QString shown;
    };
    const Case cases[] = {
        {[] { throw platform::Exception(QStringLiteral("Resource TFORM1 not found")); }, QStringLiteral("Resource TFORM1 not found.")},
        {[] { throw std::runtime_error("not the library's"); }, QString()},
        {[] { throw 42; }, QString()},
    };
    for (const Case& c : cases) {
        boxes.clear();
        // Form1 is set first so the later check sees WinMain reset it to nullptr.
        Form1 = form.get();
        EXPECT_EQ(WinMain(application, [&]() -> std::unique_ptr<TForm1> {
                      c.raise();
                      return nullptr;
                  }),
                  0);
        EXPECT_EQ(Form1, nullptr);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].request.text, c.shown);
        EXPECT_EQ(boxes.shown()[0].request.caption, QCoreApplication::applicationName());
        // Only bits 4 to 7 of the flags are compared, and they must equal 0x10.
        EXPECT_EQ(boxes.shown()[0].request.flags & 0xF0, 0x10u);
    }
}

}  // namespace

namespace {

// Brings the window to a lit indicator and one line of text, then grabs it as it is shown.
TEST_F(WindowTest, RendersTheWindowAsTheUserSeesIt)
{
    form->lblPort->setText(QStringLiteral("5"));
    form->Open_port->click();
    // The B reply and 500 ms on the fixture's clock must light the indicator, as the pixel check
    // below requires.
    receive(ReplyFrame('B'));
    clock.advanceMs(500);
    form->Memo1->appendPlainText(QStringLiteral("Запись новых параметров - OK"));
    form->show();
    const QImage image = form->grab().toImage();
    // grab() yields device pixels, so the logical 640 by 457 is scaled by the screen's pixel
    // ratio.
    ASSERT_EQ(image.size(), QSize(640, 457) * image.devicePixelRatio());
    // The indicator's corner is at (528, 16); three pixels in lies within its body, which must
    // have the lit body colour (0, 81, 83).
    EXPECT_EQ(image.pixelColor(528 + 3, 16 + 3), QColor(0, 81, 83));
    QDir().mkpath(QStringLiteral(TALVEX_TEST_OUTPUT));
    // The picture is written to console-window.png in the test output directory, which mkpath has
    // created if needed.
    EXPECT_TRUE(image.save(QStringLiteral(TALVEX_TEST_OUTPUT "/console-window.png")));
}

}  // namespace
