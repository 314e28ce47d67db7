/*
 * Starts the console. It arranges for exclusive lines to be released on every ending and exits
 * with 1 and a message when no display is available. It then builds the Qt application, the
 * translations, the termios serial back end and the sysfs registry, and gives WinMain a factory
 * that makes the main window on them. A signal caught during the run ends the process only after
 * all of these are destroyed.
 */
#include "console/Entry.h"
#include "console/Unit1.h"
#include "platform/application.h"
#include "platform/comnames.h"
#include "platform/devreg_sysfs.h"
#include "platform/display_check.h"
#include "platform/exclusive_lines.h"
#include "platform/quit_on_signals.h"
#include "platform/serial_posix.h"
#include "platform/translations.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    platform::ReleaseExclusiveLinesOnEveryEnding();
    platform::DisplayCheck display(argc, argv);
    if (const auto& missing = display.Missing()) {
        std::fprintf(stderr, "%s\n", missing->c_str());
        return 1;
    }
    platform::PrepareDisplay();
    int endingSignal = 0;
    {
        QApplication qtApplication(argc, argv);
        display.HangUp();
        platform::QuitOnSignals quitOnSignals;
        const platform::QtTranslations qtTranslations;
        platform::TApplication application;
        platform::PosixSerial serial{platform::ComNames{}};
        platform::SysfsDeviceRegistry registry{platform::ComNames{}};
        WinMain(application, [&] { return std::make_unique<TForm1>(nullptr, serial, registry); });
        // Copied out before the scope closes, so the caught signal outlives quitOnSignals.
        endingSignal = quitOnSignals.Caught();
    }
    // The port was closed with the serial back end above; a signal now ends the process as it
    // would have without the handler.
    platform::EndBySignal(endingSignal);
    return 0;
}
