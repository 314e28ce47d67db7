#include "platform/display_check.h"

#include <QByteArray>
#include <QtGlobal>

#include <xcb/xcb.h>

namespace platform {

namespace {

const char* const kNeedsASession =
    "The console is a window and needs a graphical session (a desktop, or ssh -X)";

}  // namespace

DisplayCheck::DisplayCheck()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        missing_ = std::string(kNeedsASession) + ": neither DISPLAY nor WAYLAND_DISPLAY is set.";
        return;
    }
    // Connects the way Qt will, authorisation included.
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_) != 0) {
        missing_ = std::string(kNeedsASession) + ": the display " + display.toStdString() + " does not answer.";
        HangUp();
    }
}

DisplayCheck::~DisplayCheck()
{
    HangUp();
}

void DisplayCheck::HangUp()
{
    if (connection_)
        xcb_disconnect(connection_);
    connection_ = nullptr;
}

}  // namespace platform
