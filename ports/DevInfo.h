#pragma once
// A cursor over the present devices of one class: open the set, step through its members, read
// the current member's port name and text properties.
#include "platform/devreg.h"

#include <cstdint>
#include <string>

class CDevInfo {
public:
    explicit CDevInfo(platform::DeviceRegistry& registry);
    ~CDevInfo();
    CDevInfo(const CDevInfo&) = delete;
    CDevInfo& operator=(const CDevInfo&) = delete;

    // 1 when the set opened, else 0. hDevInfo keeps whatever the registry handed back.
    int Open(const platform::GUID* ClassGuid, std::uint32_t Flags);
    // Moves to the next member; nonzero while there is one. The index is 16-bit and wraps
    // from 32767 to -32768, which the registry sees sign-extended.
    int Next();
    // The current member's "PortName" when it begins with "COM": 1. Otherwise PortName is
    // emptied: 0.
    int GetPortName(std::string& PortName);
    // Reads a text property of the current member into Buffer, cut to BufferSize - 1
    // characters and a zero when it is longer. Leaves Buffer as it is when there is no current
    // member or the member lacks the property.
    void GetProperty(std::uint32_t Property, std::uint8_t* Buffer, std::uint32_t BufferSize);

    platform::HDEVINFO hDevInfo = 0;
    platform::SP_DEVINFO_DATA DevInfoData;  // filled in by Next()
    int LastResult = 0;
    std::int16_t DevIndex = -1;

private:
    platform::DeviceRegistry& registry_;
};
