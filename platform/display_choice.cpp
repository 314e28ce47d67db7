#include "platform/display_choice.h"

namespace platform {

namespace {

const char* const kNeedsASession =
    "The console is a window and needs a graphical session (a desktop, or ssh -X): ";

struct QtArguments {
    // A -platform given, even an empty one, is the user's choice: Qt takes it as it stands.
    std::optional<std::string> platform;
    // An empty -display names no display: Qt's X connection then falls back to DISPLAY.
    std::string display;
};

// -platform and -display as Qt reads them: "--" counts as "-", an option takes the argument after
// it, the last one wins, and an option without an argument after it is not taken.
QtArguments readQtArguments(const std::vector<std::string>& arguments)
{
    QtArguments read;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const std::string option = argument.starts_with("--") ? argument.substr(1) : argument;
        if (option == "-platform")
            read.platform = arguments[++i];
        else if (option == "-display")
            read.display = arguments[++i];
    }
    return read;
}

// The server's reason on one line: line breaks and other control characters become spaces, and
// runs of spaces one.
std::string oneLine(const std::string& text)
{
    std::string line;
    for (const char c : text) {
        const bool blank = static_cast<unsigned char>(c) <= ' ' || c == '\x7f';
        if (!blank)
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    if (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

DisplayChoice noWindow(const std::string& what)
{
    return {{}, kNeedsASession + what};
}

DisplayChoice onX(const std::string& display, const XDisplayAnswer& answer)
{
    const std::string named = "the display " + display;
    switch (answer.kind) {
    case XDisplayAnswer::Kind::Answers:
        return {"xcb", std::nullopt};
    case XDisplayAnswer::Kind::NoAnswer:
        return noWindow(named + " does not answer.");
    case XDisplayAnswer::Kind::NoSuchScreen:
        return noWindow(named + " names a screen its X server does not have.");
    case XDisplayAnswer::Kind::Refused:
        break;
    }
    const std::string reason = oneLine(answer.reason);
    return noWindow(named + " refused the connection" + (reason.empty() ? "" : " (" + reason + ")") + ".");
}

}  // namespace

DisplayChoice ChooseDisplay(const DisplayLaunch& launch, const DisplayProbes& probes)
{
    const QtArguments arguments = readQtArguments(launch.arguments);
    if (arguments.platform || !launch.qpaPlatform.empty())
        return {};
    const std::string& xDisplay = arguments.display.empty() ? launch.display : arguments.display;
    if (!xDisplay.empty())
        return onX(xDisplay, probes.askX(xDisplay));
    const std::string& wayland = launch.waylandDisplay;
    if (wayland.empty())
        return noWindow("neither DISPLAY nor WAYLAND_DISPLAY is set.");
    if (!probes.waylandAnswers(wayland))
        return noWindow("the Wayland display " + wayland + " does not answer.");
    if (!probes.waylandPluginInstalled())
        return noWindow("only the Wayland display " + wayland
                       + " is named, and Qt's Wayland plugin is not installed: the console needs an X display"
                         " (DISPLAY, e.g. XWayland) or the plugin (package qt6-wayland).");
    return {"wayland", std::nullopt};
}

}  // namespace platform
