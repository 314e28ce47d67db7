/*
 * Tests the dialog layer behind MessageBoxA. ScriptedDialogBackend records every request and
 * answers from a queue, falling back to the box's default button. ScopedDialogs installs a backend
 * for one scope, and MessageBoxA goes through whatever currentDialogs returns. QtDialogBackend is
 * tested by showing a real QMessageBox: showQtBox inspects or leaves the box from a timer running
 * inside the box's own loop, while a watchdog prevents a hang.
 */
#include "platform/dialogs.h"
#include "platform/translations.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <functional>

using namespace platform;

namespace {

// ---- the scripted backend ----

TEST(ScriptedDialogs, AnswersTheDefaultButtonUnlessScripted)
{
    ScriptedDialogBackend boxes;
    // With nothing scripted, an OK box answers IDOK and a Yes/No box answers IDYES.
    EXPECT_EQ(boxes.show({BoxOwner::None, "a", "A", MB_OK | MB_ICONERROR}), IDOK);
    EXPECT_EQ(boxes.show({BoxOwner::Application, "b", "B", MB_YESNO | MB_ICONWARNING}), IDYES);

    // Queued answers are used first in, first out, whatever the box's buttons; IDYES goes to an OK
    // box below. Once the queue is empty, the default applies again.
    boxes.answer(IDNO);
    boxes.answer(IDYES);
    EXPECT_EQ(boxes.show({BoxOwner::None, "c", "C", MB_YESNO}), IDNO);
    EXPECT_EQ(boxes.show({BoxOwner::None, "d", "D", MB_OK}), IDYES);
    EXPECT_EQ(boxes.show({BoxOwner::None, "e", "E", MB_YESNO}), IDYES);

    const auto& shown = boxes.shown();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[1].request.owner, BoxOwner::Application);
    EXPECT_EQ(shown[1].request.text, "b");
    EXPECT_EQ(shown[1].request.caption, "B");
    EXPECT_EQ(shown[1].request.flags, MB_YESNO | MB_ICONWARNING);
    const int answers[] = {IDOK, IDYES, IDNO, IDYES, IDYES};
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i].answer, answers[i]) << i;

    boxes.clear();
    EXPECT_TRUE(boxes.shown().empty());
}

TEST(ScriptedDialogs, BoxShownWhileAnotherIsOpenComesAfterIt)
{
    ScriptedDialogBackend boxes;
    ScopedDialogs scope(boxes);
    std::size_t recordedWhenOpen = 0;
    int innerAnswer = 0;
    // expect pairs an answer with an action run while the box is open. The outer box is already
    // recorded at that point (size 1), and the inner box takes the next queued answer, IDOK,
    // leaving IDNO for "last".
    boxes.expect({IDNO, [&] {
                      recordedWhenOpen = boxes.shown().size();
                      EXPECT_EQ(boxes.shown().back().request.text, "outer");
                      innerAnswer = MessageBoxA(nullptr, "inner", "", MB_OK);
                  }});
    boxes.answer(IDOK);
    boxes.answer(IDNO);

    EXPECT_EQ(MessageBoxA(nullptr, "outer", "", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "last", "", MB_YESNO), IDNO);

    EXPECT_EQ(recordedWhenOpen, 1u);
    EXPECT_EQ(innerAnswer, IDOK);
    const auto& shown = boxes.shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].request.text, "outer");
    EXPECT_EQ(shown[0].answer, IDNO);
    EXPECT_EQ(shown[1].request.text, "inner");
    EXPECT_EQ(shown[1].answer, IDOK);
    EXPECT_EQ(shown[2].request.text, "last");
}

TEST(Dialogs, MessageBoxAHasNoOwnerAndInstallingIsScoped)
{
    {
        ScriptedDialogBackend boxes;
        ScopedDialogs scope(boxes);
        // After the scope ends, currentDialogs falls back to a QtDialogBackend, as checked below.
        EXPECT_EQ(&currentDialogs(), &boxes);
        MessageBoxA(nullptr, "text", "caption", MB_ICONINFORMATION);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].request.owner, BoxOwner::None);
        EXPECT_EQ(boxes.shown()[0].request.flags, MB_ICONINFORMATION);
    }
    EXPECT_NE(dynamic_cast<QtDialogBackend*>(&currentDialogs()), nullptr);
}

// ---- the Qt backend ----

// What the box looked like while it was open.
struct Seen {
    // Only look sets this, so it stays false when the timer found no box.
    bool modalIsMessageBox = false;
    Qt::TextFormat textFormat = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* parent = nullptr;
};

Seen look(QMessageBox& box)
{
    Seen seen;
    seen.modalIsMessageBox = true;
    seen.textFormat = box.textFormat();
    seen.icon = box.icon();
    seen.title = box.windowTitle();
    seen.text = box.text();
    seen.buttons = box.standardButtons();
    // standardButton maps the box's default button back to its enum, giving NoButton when there is
    // none.
    seen.defaultButton = box.standardButton(box.defaultButton());
    seen.escapeButton = box.standardButton(box.escapeButton());
    seen.modality = box.windowModality();
    seen.parent = box.parentWidget();
    return seen;
}

// Shows a box through the Qt backend; `whileOpen` runs on the box from a timer that fires inside
// the box's event loop. A watchdog closes any box still open after a few seconds, so a box that
// does not answer fails the test instead of hanging it.
int showQtBox(const MessageBoxRequest& request, const std::function<void(QMessageBox&)>& whileOpen)
{
    // A zero-delay timer fires once the box's modal loop is processing events, at which point the
    // box is the active modal widget.
    QTimer::singleShot(0, [whileOpen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no message box is the active modal widget";
            return;
        }
        whileOpen(*box);
    });
    // Lives on this stack frame, so it is destroyed once show returns and cannot fire into a later
    // test.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        ADD_FAILURE() << "the box was still open";
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                box->done(0);
    });
    watchdog.start(5000);
    QtDialogBackend backend;
    // Blocks in the box's loop until the box is answered or closed.
    return backend.show(request);
}

TEST(QtDialogs, ShowsPlainTextApplicationModalYesNoBox)
{
    Seen seen;
    // The markup must be shown literally as plain text. Yes is the default and No the escape
    // button, and the box is application modal with no parent.
    const int answer = showQtBox({BoxOwner::None, "<b>x</b>", "Caption", MB_YESNO | MB_ICONWARNING},
                                 [&](QMessageBox& box) {
                                     seen = look(box);
                                     box.button(QMessageBox::No)->click();
                                 });

    EXPECT_EQ(answer, IDNO);
    ASSERT_TRUE(seen.modalIsMessageBox);
    EXPECT_EQ(seen.textFormat, Qt::PlainText);
    EXPECT_EQ(seen.text, "<b>x</b>");
    EXPECT_EQ(seen.title, "Caption");
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(seen.defaultButton, QMessageBox::Yes);
    EXPECT_EQ(seen.escapeButton, QMessageBox::No);
    EXPECT_EQ(seen.modality, Qt::ApplicationModal);
    EXPECT_EQ(seen.parent, nullptr);
}

TEST(QtDialogs, IconAndButtonsFollowTheFlags)
{
    const struct {
        std::uint32_t flags;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    } cases[] = {
        {MB_OK | MB_ICONERROR, QMessageBox::Critical, QMessageBox::Ok},
        {MB_OK | MB_ICONWARNING, QMessageBox::Warning, QMessageBox::Ok},
        {MB_YESNO | MB_ICONINFORMATION, QMessageBox::Information, QMessageBox::Yes | QMessageBox::No},
        {MB_OK, QMessageBox::NoIcon, QMessageBox::Ok},
        {MB_OK | MB_TASKMODAL | MB_ICONERROR, QMessageBox::Critical, QMessageBox::Ok},
    };
    for (const auto& c : cases) {
        Seen seen;
        showQtBox({BoxOwner::None, "t", "c", c.flags}, [&](QMessageBox& box) {
            seen = look(box);
            box.close();
        });
        EXPECT_EQ(seen.icon, c.icon) << c.flags;
        EXPECT_EQ(seen.buttons, c.buttons) << c.flags;
        // The default is Ok for an OK-only box and Yes for a Yes/No box.
        EXPECT_EQ(seen.defaultButton, seen.buttons == QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::Yes) << c.flags;
    }
}

void pressEscape(QMessageBox& box)
{
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&box, &escape);
}

TEST(QtDialogs, AnswersFollowHowTheBoxIsLeft)
{
    const std::function<void(QMessageBox&)> clickYes = [](QMessageBox& box) {
        box.button(QMessageBox::Yes)->click();
    };
    // Escape or closing on a Yes/No box answers IDNO. On an OK box, every way out answers IDOK.
    const std::function<void(QMessageBox&)> clickOk = [](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); };
    const std::function<void(QMessageBox&)> closeBox = [](QMessageBox& box) { box.close(); };
    const struct {
        const char* how;
        std::uint32_t flags;
        std::function<void(QMessageBox&)> leave;
        int answer;
    } cases[] = {
        {"Yes clicked", MB_YESNO, clickYes, IDYES},
        {"Escape on Yes/No", MB_YESNO, pressEscape, IDNO},
        {"Yes/No closed", MB_YESNO, closeBox, IDNO},
        {"OK clicked", MB_OK, clickOk, IDOK},
        {"Escape on OK", MB_OK, pressEscape, IDOK},
        {"OK closed", MB_OK, closeBox, IDOK},
    };
    for (const auto& c : cases)
        EXPECT_EQ(showQtBox({BoxOwner::None, "t", "c", c.flags}, c.leave), c.answer) << c.how;
}

TEST(QtDialogs, ButtonsSpeakTheLocalesLanguageWhileTheTextsStayAsGiven)
{
    const struct {
        const char* locale;
        QString yes;
        QString no;
    } cases[] = {
        {"ru_RU", "Да", "Нет"},
        {"en_US", "Yes", "No"},
        {"C", "Yes", "No"},
    };
    for (const auto& c : cases) {
        // Installs the translations for the locale while the box is shown. The '&' mnemonic
        // markers are stripped before the button texts are compared, and the Russian text and
        // caption must come through unchanged.
        const QtTranslations translations{QLocale(c.locale)};
        Seen seen;
        QString yes;
        QString no;
        showQtBox({BoxOwner::None, "Невозможно открыть порт", "ERR ", MB_YESNO | MB_ICONERROR}, [&](QMessageBox& box) {
            seen = look(box);
            yes = box.button(QMessageBox::Yes)->text().remove(u'&');
            no = box.button(QMessageBox::No)->text().remove(u'&');
            box.close();
        });
        EXPECT_EQ(yes, c.yes) << c.locale;
        EXPECT_EQ(no, c.no) << c.locale;
        EXPECT_EQ(seen.text, "Невозможно открыть порт") << c.locale;
        EXPECT_EQ(seen.title, "ERR ") << c.locale;
    }
}

TEST(QtDialogs, ApplicationBoxIsOwnedByTheActiveWindow)
{
    QWidget window;
    window.show();
    // Application ownership must make the active window the box's parent.
    QApplication::setActiveWindow(&window);
    ASSERT_EQ(QApplication::activeWindow(), &window);

    Seen seen;
    showQtBox({BoxOwner::Application, "t", "c", MB_OK}, [&](QMessageBox& box) {
        seen = look(box);
        box.close();
    });
    EXPECT_EQ(seen.parent, &window);
}

TEST(QtDialogs, TimersKeepFiringWhileTheBoxIsOpen)
{
    // Started before the box; it closes the box once it has fired three times with the box open.
    int ticksWhileOpen = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && ++ticksWhileOpen == 3)
            box->close();
    });
    // Ticks every millisecond and must reach the handler three times while the box is open, which
    // shows that the box's loop runs other timers. The box is closed by the ticker alone, since
    // whileOpen does nothing.
    ticker.start(1);

    const int answer = showQtBox({BoxOwner::None, "t", "c", MB_OK}, [](QMessageBox&) {});

    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(ticksWhileOpen, 3);
}

}  // namespace
