/*
 * Tests ChooseDisplay, which decides which Qt platform plugin to name, or which line to print when
 * no window can be shown, from the launch arguments and the QT_QPA_PLATFORM, DISPLAY and
 * WAYLAND_DISPLAY values. The three probes are lambdas that record each question before answering
 * from the case. This checks the result as well as which displays were asked and in what order, or
 * that none were.
 */
#include "platform/display_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

namespace {

using Kind = XDisplayAnswer::Kind;

// The fixed start of every line that says why no window can be shown.
const std::string kSession = "The console is a window and needs a graphical session (a desktop, or ssh -X): ";

struct Case {
    const char* name;
    DisplayLaunch launch;
    // What the displays answer when asked.
    XDisplayAnswer x;
    bool waylandAnswers;
    bool waylandPlugin;
    // The displays asked, in order ("x:NAME", "wayland:NAME", "plugin").
    std::vector<std::string> asked;
    // The platform expected; empty when the user already named one or when no display works.
    std::string platform;
    // The line; empty when a window can be shown.
    std::string missing;
};

// The default answer, which the cases use for an X display that does answer.
const XDisplayAnswer kAnswers{};

TEST(ChooseDisplay, FollowsQtsReadingOfTheCommandLineAndTheEnvironment)
{
    // A platform named by QT_QPA_PLATFORM, -platform or --platform is taken without any probe.
    // -display or --display replaces DISPLAY unless it is empty. X is tried before Wayland, and
    // Wayland is asked only when no X display is named. Trailing newlines are cut from a refusal
    // reason, and a reason that is only a newline is dropped.
    const Case cases[] = {
        {"nothing named", {}, kAnswers, true, true, {}, "", kSession + "neither DISPLAY nor WAYLAND_DISPLAY is set."},
        {"the user's platform with no display", {{}, "offscreen", "", ""}, kAnswers, true, true, {}, "", ""},
        {"the user's platform over an X display", {{}, "wayland", ":1", "wayland-0"}, kAnswers, true, true, {}, "", ""},
        {"an empty QT_QPA_PLATFORM counts as unset", {{}, "", ":1", ""}, kAnswers, true, true, {"x::1"}, "xcb", ""},
        {"-platform with no display", {{"-platform", "offscreen"}, "", "", ""}, kAnswers, true, true, {}, "", ""},
        {"--platform over DISPLAY", {{"--platform", "minimal"}, "", ":1", ""}, kAnswers, true, true, {}, "", ""},
        {"-display with no DISPLAY", {{"-display", ":3"}, "", "", ""}, kAnswers, true, true, {"x::3"}, "xcb", ""},
        {"--display over DISPLAY", {{"-style", "fusion", "--display", ":3"}, "", ":1", ""}, kAnswers, true, true,
         {"x::3"}, "xcb", ""},
        {"an empty -display leaves DISPLAY", {{"-display", ""}, "", ":1", ""}, kAnswers, true, true, {"x::1"}, "xcb", ""},
        {"an X display on a Wayland desktop", {{}, "", ":1", "wayland-0"}, kAnswers, true, true, {"x::1"}, "xcb", ""},
        {"an X display that does not answer", {{}, "", ":1", "wayland-0"}, {Kind::NoAnswer, ""}, true, true, {"x::1"},
         "", kSession + "the display :1 does not answer."},
        {"a screen the server lacks", {{}, "", ":1.5", ""}, {Kind::NoSuchScreen, ""}, true, true, {"x::1.5"},
         "", kSession + "the display :1.5 names a screen its X server does not have."},
        {"a refusal with the server's reason", {{}, "", ":1", ""},
         {Kind::Refused, "Authorization required, but no authorization protocol specified\n\n"}, true, true, {"x::1"},
         "", kSession + "the display :1 refused the connection (Authorization required, but no authorization protocol "
                        "specified)."},
        {"a refusal without a reason", {{}, "", ":1", ""}, {Kind::Refused, "\n"}, true, true, {"x::1"},
         "", kSession + "the display :1 refused the connection."},
        {"only a Wayland display, with the plugin", {{}, "", "", "wayland-0"}, kAnswers, true, true,
         {"wayland:wayland-0", "plugin"}, "wayland", ""},
        {"only a Wayland display, without the plugin", {{}, "", "", "wayland-0"}, kAnswers, true, false,
         {"wayland:wayland-0", "plugin"}, "",
         kSession + "only the Wayland display wayland-0 is named, and Qt's Wayland plugin is not installed: the "
                    "console needs an X display (DISPLAY, e.g. XWayland) or the plugin (package qt6-wayland)."},
        {"a Wayland display that does not answer", {{}, "", "", "wayland-0"}, kAnswers, false, false,
         {"wayland:wayland-0"}, "", kSession + "the Wayland display wayland-0 does not answer."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        // Every probe appends to `asked` before it answers, so any unwanted probing shows up as an
        // extra entry.
        const DisplayProbes probes{
            [&](const std::string& display) {
                asked.push_back("x:" + display);
                return c.x;
            },
            [&](const std::string& display) {
                asked.push_back("wayland:" + display);
                return c.waylandAnswers;
            },
            [&] {
                asked.push_back("plugin");
                return c.waylandPlugin;
            }};
        const DisplayChoice choice = ChooseDisplay(c.launch, probes);
        EXPECT_EQ(choice.platform, c.platform) << c.name;
        // A missing line that is absent compares as empty, which matches the cases that expect a
        // window.
        EXPECT_EQ(choice.missing.value_or(""), c.missing) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
    }
}

}  // namespace
