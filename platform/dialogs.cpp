/*
 * Maps message-box flags onto a QMessageBox, or onto a scripted backend for tests, and returns an
 * IDOK, IDYES or IDNO answer. MessageBoxA and any other caller go through currentDialogs, which
 * uses the installed backend if there is one, else a Qt backend created on first use.
 */
#include "platform/dialogs.h"

#include "platform/clock.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace platform {

namespace {

// Buttons sit in the low four bits and the icon in the next four; other bits, MB_TASKMODAL among
// them, change nothing in show.
constexpr std::uint32_t buttonBits = 0x0F;
constexpr std::uint32_t iconBits = 0xF0;

DialogBackend* installedDialogs = nullptr;

bool isYesNo(std::uint32_t flags)
{
    return (flags & buttonBits) == MB_YESNO;
}

QMessageBox::Icon iconOf(std::uint32_t flags)
{
    switch (flags & iconBits) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    // Any other icon value, 0 included, shows no icon.
    default:
        return QMessageBox::NoIcon;
    }
}

int defaultAnswer(std::uint32_t flags)
{
    return isYesNo(flags) ? IDYES : IDOK;
}

}  // namespace

int QtDialogBackend::show(const MessageBoxRequest& request)
{
    // Only an application-owned box gets the active window as parent; a None owner has no parent.
    QWidget* parent = request.owner == BoxOwner::Application ? QApplication::activeWindow() : nullptr;
    QMessageBox box(parent);
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(request.caption);
    box.setText(request.text);
    box.setIcon(iconOf(request.flags));
    box.setWindowModality(Qt::ApplicationModal);
    const NestedEventLoop boxLoop;

    // Every button value but MB_YESNO gives a single OK box; flags 0x30 give a warning icon with
    // OK, answering IDOK.
    if (!isYesNo(request.flags)) {
        QPushButton* ok = box.addButton(QMessageBox::Ok);
        box.setDefaultButton(ok);
        box.setEscapeButton(ok);
        box.exec();
        return IDOK;
    }

    QPushButton* yes = box.addButton(QMessageBox::Yes);
    QPushButton* no = box.addButton(QMessageBox::No);
    box.setDefaultButton(yes);
    // Escape, or closing the box, picks No, so the answer is IDNO.
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes ? IDYES : IDNO;
}

int ScriptedDialogBackend::show(const MessageBoxRequest& request)
{
    if (script_.empty()) {
        const int answer = defaultAnswer(request.flags);
        shown_.push_back({request, answer});
        return answer;
    }

    // The step is taken off the script before whileOpen runs, so a box opened inside whileOpen
    // takes the next step.
    const Step step = std::move(script_.front());
    script_.erase(script_.begin());
    // Recorded before whileOpen runs, so whileOpen finds this box as shown().back().
    shown_.push_back({request, step.answer});
    if (step.whileOpen) {
        const NestedEventLoop boxLoop;
        step.whileOpen();
    }
    return step.answer;
}

DialogBackend& currentDialogs()
{
    static QtDialogBackend qtDialogs;
    return installedDialogs ? *installedDialogs : qtDialogs;
}

void installDialogs(DialogBackend* backend)
{
    installedDialogs = backend;
}

int MessageBoxA(std::nullptr_t, const QString& text, const QString& caption, std::uint32_t flags)
{
    return currentDialogs().show({BoxOwner::None, text, caption, flags});
}

}  // namespace platform
