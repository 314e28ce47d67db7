#include "console/Entry.h"
#include "console/Unit1.h"
#include "platform/application.h"
#include "platform/comnames.h"
#include "platform/devreg_sysfs.h"
#include "platform/serial_posix.h"
#include "platform/translations.h"

#include <QApplication>

int main(int argc, char** argv)
{
    platform::PrepareDisplay();
    QApplication qtApplication(argc, argv);
    const platform::QtTranslations qtTranslations;
    platform::TApplication application;
    platform::PosixSerial serial{platform::ComNames{}};
    platform::SysfsDeviceRegistry registry{platform::ComNames{}};
    return WinMain(application, [&] { return std::make_unique<TForm1>(nullptr, serial, registry); });
}
