#pragma once
// The table of present serial ports the console offers: at most 20, each with its name,
// friendly name, manufacturer and number.
#include "platform/devreg.h"
#include "ports/SerInfo.h"

class CEnumSerial {
public:
    static constexpr int MaxPorts = 20;

    explicit CEnumSerial(platform::DeviceRegistry& registry);

    // Fills the table with the present "COM..." ports in the registry's order, the first
    // MaxPorts of them. When the device set cannot be opened the table stays as it was.
    // Returns 0.
    int EnumPorts();
    // Orders the table by port number, ascending; equal numbers keep their order.
    void SortPorts();

    _SSerInfo SerInfo[MaxPorts];
    int Count = 0;

private:
    platform::DeviceRegistry& registry_;
};
