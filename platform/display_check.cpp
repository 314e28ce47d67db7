#include "platform/display_check.h"

#include "platform/display_choice.h"
#include "platform/standard_error_catch.h"

#include <QByteArray>
#include <QLibraryInfo>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

std::string environmentVariable(const char* name)
{
    return qgetenv(name).toStdString();
}

// Connects as Qt's Wayland plugin does: a name that is no absolute path lies in XDG_RUNTIME_DIR.
bool waylandDisplayAnswers(const std::string& name)
{
    std::string path = name;
    if (!name.starts_with('/')) {
        const std::string runtime = environmentVariable("XDG_RUNTIME_DIR");
        if (!runtime.starts_with('/'))
            return false;
        path = runtime + '/' + name;
    }
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    const bool answers = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return answers;
}

// Qt's Wayland platform plugins are the libqwayland-* files among its platform plugins.
bool waylandPluginInstalled()
{
    const std::filesystem::path platforms =
        std::filesystem::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()) / "platforms";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(platforms, error)) {
        if (entry.path().filename().string().starts_with("libqwayland-"))
            return true;
    }
    return false;
}

}  // namespace

DisplayCheck::DisplayCheck(int argc, char** argv)
{
    const DisplayLaunch launch{std::vector<std::string>(argv + std::min(argc, 1), argv + argc),
                               environmentVariable("QT_QPA_PLATFORM"), environmentVariable("DISPLAY"), environmentVariable("WAYLAND_DISPLAY")};
    const auto askX = [this](const std::string& display) {
        // Connects the way Qt will, authorisation included. A server that refuses the client
        // sends its reason, which libxcb only writes to standard error: caught there, it goes
        // into the check's own line.
        StandardErrorCatch refusal;
        // Asked for the screen's number, libxcb also checks that the server has that screen, as
        // Xlib does for Qt.
        int screen = 0;
        connection_ = xcb_connect(display.c_str(), &screen);
        const std::string reason = refusal.Release();
        const int error = xcb_connection_has_error(connection_);
        if (error == 0)
            return XDisplayAnswer{};
        HangUp();
        if (error == XCB_CONN_CLOSED_INVALID_SCREEN)
            return XDisplayAnswer{XDisplayAnswer::Kind::NoSuchScreen, {}};
        return XDisplayAnswer{reason.empty() ? XDisplayAnswer::Kind::NoAnswer : XDisplayAnswer::Kind::Refused, reason};
    };
    const DisplayChoice choice = ChooseDisplay(launch, {askX, waylandDisplayAnswers, waylandPluginInstalled});
    missing_ = choice.missing;
    if (!choice.platform.empty())
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(choice.platform));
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
