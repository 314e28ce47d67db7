/*
 * Holds the application object's glue. PrepareDisplay must run before the QApplication is made.
 * TApplication records itself so that Application() can return it. RunHandler wraps each handler,
 * so an escaping exception becomes an error box. All boxes go through currentDialogs() as owned by
 * the application.
 */
#include "platform/application.h"

#include "platform/dialogs.h"

#include <QApplication>

namespace platform {

void PrepareDisplay()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
}

namespace {

// Null before the first TApplication and again after it is destroyed.
TApplication* theApplication = nullptr;

// The box itself must not let an exception out either: RunHandler sits between Qt's frames.
void showCaught(const Exception& e) noexcept
{
    try {
        // Showing the box may itself throw. Whatever it throws is logged as a warning instead of
        // leaving the noexcept function.
        ShowExceptionBox(e);
    } catch (const std::exception& failure) {
        qWarning("Could not show the error box: %s", failure.what());
    } catch (...) {
        qWarning("Could not show the error box");
    }
}

}  // namespace

TApplication::TApplication()
{
    // qFatal ends the process when there is no QApplication, which includes having only a
    // QCoreApplication.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        qFatal("TApplication needs a QApplication made before it");
    // A second instance would take over the pointer, and destroying either instance clears it.
    theApplication = this;
}

TApplication::~TApplication()
{
    theApplication = nullptr;
}

void TApplication::Initialize()
{
    QApplication::setQuitOnLastWindowClosed(true);
}

void TApplication::Run()
{
    QApplication::exec();
}

void TApplication::ShowException(const Exception& e)
{
    ShowExceptionBox(e);
}

int TApplication::MessageBox(const QString& text, const QString& caption, std::uint32_t flags)
{
    return ApplicationMessageBox(text, caption, flags);
}

QString TApplication::Title() const
{
    return QCoreApplication::applicationName();
}

QString TApplication::ExceptionText(const QString& message)
{
    // For example, "Bad value" becomes "Bad value.", while "Done." is left unchanged.
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

TApplication* Application()
{
    return theApplication;
}

void RunHandler(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const Exception& e) {
        showCaught(e);
    } catch (...) {
        // Everything else, std::exception included, arrives here and is shown with an empty
        // message.
        showCaught(Exception(QString()));
    }
}

void ShowExceptionBox(const Exception& e)
{
    // The caption is the application's name, which is the same as Title().
    currentDialogs().show({BoxOwner::Application, TApplication::ExceptionText(e.Message()),
                           QCoreApplication::applicationName(), MB_ICONERROR | MB_OK});
}

int ApplicationMessageBox(const QString& text, const QString& caption, std::uint32_t flags)
{
    return currentDialogs().show({BoxOwner::Application, text, caption, flags});
}

}  // namespace platform
