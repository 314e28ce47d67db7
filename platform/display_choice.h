#pragma once
// Which of Qt's platforms the console starts on, or why no window can be shown, from the command
// line and the environment as Qt reads them. The displays themselves are asked through
// DisplayProbes, and only when the choice depends on them.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What the console is started with, as far as the display goes. An empty variable counts as unset.
struct DisplayLaunch {
    // The command line after the program's name.
    std::vector<std::string> arguments;
    std::string qpaPlatform;     // QT_QPA_PLATFORM
    std::string display;         // DISPLAY
    std::string waylandDisplay;  // WAYLAND_DISPLAY
};

// How an X display answers a client that connects the way Qt's xcb platform does.
struct XDisplayAnswer {
    enum class Kind { Answers, NoAnswer, NoSuchScreen, Refused };
    Kind kind = Kind::Answers;
    // With Refused: the server's reason, as it sent it (possibly empty).
    std::string reason;
};

struct DisplayProbes {
    std::function<XDisplayAnswer(const std::string& display)> askX;
    std::function<bool(const std::string& waylandDisplay)> waylandAnswers;
    std::function<bool()> waylandPluginInstalled;
};

struct DisplayChoice {
    // The platform the console sets for Qt: "xcb" or "wayland"; empty when the user chose one
    // (QT_QPA_PLATFORM or -platform), which always wins, or when no window can be shown.
    std::string platform;
    // Why no window can be shown, as one line.
    std::optional<std::string> missing;
};

// An X display named (-display, else DISPLAY) means X11, so the window keeps its fixed place and
// size; a Wayland display alone needs Qt's Wayland plugin. Qt takes -platform and -display with
// one or two leading dashes.
DisplayChoice ChooseDisplay(const DisplayLaunch& launch, const DisplayProbes& probes);

}  // namespace platform
