#pragma once
// The console is a window. Without a display Qt ends the program with an abort and a hint to
// reinstall it; this check, made before the QApplication, says in one line what is missing. It
// reads the command line and the environment as Qt will (see ChooseDisplay), asks the display
// the choice depends on, and sets QT_QPA_PLATFORM to the platform it chose.
#include <optional>
#include <string>

struct xcb_connection_t;

namespace platform {

class DisplayCheck {
public:
    DisplayCheck(int argc, char** argv);
    ~DisplayCheck();
    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;

    // Why no window can be shown, as one line, or nothing.
    const std::optional<std::string>& Missing() const { return missing_; }

    // Hangs up the check's own connection to the X server. Call it once Qt has connected: an X
    // server takes a new client some 30 ms late when another one has just left.
    void HangUp();

private:
    xcb_connection_t* connection_ = nullptr;
    std::optional<std::string> missing_;
};

}  // namespace platform
