/*
 * Makes a console window whose serial back end and registry look for ports under a temporary
 * directory, where the device simulator is linked as port 7; the constructor opens that port
 * through the window's own button and throws if it stays closed.
 */
#pragma once
// A console window on the termios port, opened on the device simulator's pseudo-terminal.
#include "console/Unit1.h"
#include "platform/comnames.h"
#include "platform/devreg_sysfs.h"
#include "platform/serial_posix.h"
#include "tests/sim/device_simulator.h"

#include <QTemporaryDir>

#include <stdexcept>

namespace bench {

struct SimulatedConsole {
    explicit SimulatedConsole(sim::SimulatorOptions options = {}) : device(options)
    {
        // Makes the simulator reachable as port 7, the number then typed into lblPort.
        device.linkAs(comDir.path().toStdString(), 7);
        form.lblPort->setText(QStringLiteral("7"));
        form.Open_port->click();
        if (!form.IsPortOpen())
            throw std::runtime_error("could not open the simulated port");
    }

    QTemporaryDir comDir;
    sim::DeviceSimulator device;
    // Members are built in declaration order, so comDir already exists when its path is taken
    // here.
    platform::ComNames comNames{platform::ComNamesRoots{.comDir = comDir.path().toStdString()}};
    platform::PosixSerial serial{comNames};
    platform::SysfsDeviceRegistry registry{comNames};
    TForm1 form{nullptr, serial, registry};
};

}  // namespace bench
