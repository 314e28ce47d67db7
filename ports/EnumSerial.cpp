/*
 * Builds the port table from a CDevInfo cursor over present members of the ports class. Each
 * member whose name starts with "COM" gets a row holding its name, friendly name, manufacturer and
 * number. SortPorts then reorders the first Count rows by that number. Rows at Count and beyond
 * keep what earlier runs left.
 */
#include "ports/EnumSerial.h"

#include "platform/text.h"
#include "ports/DevInfo.h"

#include <QByteArray>

#include <cstring>
#include <utility>

namespace {

// Room for a property text of 259 characters and its zero.
constexpr std::uint32_t kPropertyBufferSize = 260;

std::string textUpToZero(const std::uint8_t* buffer, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(buffer);
    return std::string(text, strnlen(text, size));
}

// "COM12" -> 12: the digits after "COM", by atoi rules ("COM" alone is 0).
std::int32_t portNumberOf(const std::string& portName)
{
    // GetPortName has already refused names without the "COM" prefix, so substr(3) never starts
    // past the end.
    return platform::TextToInt(QByteArray::fromStdString(portName.substr(3)));
}

}  // namespace

CEnumSerial::CEnumSerial(platform::DeviceRegistry& registry)
    : registry_(registry)
{
}

int CEnumSerial::EnumPorts()
{
    CDevInfo DevInfo{registry_};
    if (!DevInfo.Open(&platform::GUID_DEVCLASS_PORTS, platform::DIGCF_PRESENT | platform::DIGCF_PROFILE))
        return 0;
    // Count resets only after the set opened, so a failed Open leaves both the table and Count as
    // they were.
    Count = 0;
    std::string PortName;
    std::uint8_t FriendlyName[kPropertyBufferSize];
    std::uint8_t Manufacturer[kPropertyBufferSize];
    while (Count < MaxPorts && DevInfo.Next()) {
        // A member without a COM name takes no row and does not count toward MaxPorts.
        if (!DevInfo.GetPortName(PortName))
            continue;
        // A property the device lacks must read as empty, not as the previous device's.
        std::memset(FriendlyName, 0, sizeof FriendlyName);
        std::memset(Manufacturer, 0, sizeof Manufacturer);
        DevInfo.GetProperty(platform::SPDRP_FRIENDLYNAME, FriendlyName, sizeof FriendlyName);
        DevInfo.GetProperty(platform::SPDRP_MFG, Manufacturer, sizeof Manufacturer);
        _SSerInfo& Info = SerInfo[Count];
        Info.PortName = PortName;
        Info.FriendlyName = textUpToZero(FriendlyName, sizeof FriendlyName);
        Info.Manufacturer = textUpToZero(Manufacturer, sizeof Manufacturer);
        Info.PortNumber = portNumberOf(PortName);
        ++Count;
    }
    return 0;
}

void CEnumSerial::SortPorts()
{
    for (int i = 0; i < Count - 1; ++i) {
        bool swapped = false;
        // Only a strictly greater number swaps, which keeps equal numbers in order. A pass with no
        // swap ends the sort. Example: 5,3,12 becomes 3,5,12 in the first pass, and the second
        // pass swaps nothing and stops.
        for (int j = 0; j < Count - 1 - i; ++j) {
            if (SerInfo[j].PortNumber > SerInfo[j + 1].PortNumber) {
                std::swap(SerInfo[j], SerInfo[j + 1]);
                swapped = true;
            }
        }
        if (!swapped)
            break;
    }
}
