#pragma once
// The port table as a list of comparable rows, so a test states a whole table at once.
#include "ports/EnumSerial.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct PortRow {
    std::string portName;
    std::int32_t portNumber;
    std::string friendlyName;
    std::string manufacturer;

    friend bool operator==(const PortRow&, const PortRow&) = default;
    friend std::ostream& operator<<(std::ostream& out, const PortRow& row)
    {
        return out << row.portName << " #" << row.portNumber << " '" << row.friendlyName << "' '" << row.manufacturer
                   << "'";
    }
};

inline std::vector<PortRow> tableOf(const CEnumSerial& ports)
{
    std::vector<PortRow> rows;
    for (int i = 0; i < ports.Count; ++i) {
        const _SSerInfo& info = ports.SerInfo[i];
        rows.push_back({info.PortName, info.PortNumber, info.FriendlyName, info.Manufacturer});
    }
    return rows;
}
