#pragma once
// One row of the port table.
#include <cstdint>
#include <string>

struct _SSerInfo {
    std::string PortName;      // "COM3"
    std::string FriendlyName;  // "USB-RS485 Cable (/dev/ttyUSB0)"
    std::string Manufacturer;
    std::int32_t PortNumber = 0;  // 3 for "COM3"
};
