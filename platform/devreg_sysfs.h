#pragma once
// The device registry on Linux: the ports class lists the present ports ComNames finds, in
// its order, so the port list and the serial open agree on every number. Each port's "PortName"
// is "COM<n>"; its friendly name and manufacturer come from sysfs. Nothing here opens a device.
#include "platform/comnames.h"
#include "platform/devreg_list.h"

namespace platform {

class SysfsDeviceRegistry : public DeviceListRegistry {
public:
    explicit SysfsDeviceRegistry(ComNames comNames);

protected:
    std::optional<std::vector<DeviceRecord>> presentDevices() override;

private:
    DeviceRecord sysfsDevice(const ComPort& port) const;
    DeviceRecord comDirectoryEntry(const ComPort& port) const;

    ComNames comNames_;
};

}  // namespace platform
