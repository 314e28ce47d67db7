/*
 * Wraps DeviceListRegistry with a scripted device list and records what callers asked: the last
 * flags, the last member index, and how many sets opened successfully.
 */
#include "platform/devreg_fake.h"

namespace platform {

FakeDeviceRegistry::FakeDeviceRegistry(std::vector<DeviceRecord> scriptedDevices)
    : devices(std::move(scriptedDevices))
{
}

HDEVINFO FakeDeviceRegistry::SetupDiGetClassDevsA(const GUID* classGuid, const char* enumerator, void* hwndParent,
                                                  std::uint32_t flags)
{
    lastClassDevsFlags = flags;
    const HDEVINFO set = DeviceListRegistry::SetupDiGetClassDevsA(classGuid, enumerator, hwndParent, flags);
    // Only successful opens are counted.
    if (set != INVALID_HANDLE_VALUE)
        ++setsOpened;
    return set;
}

bool FakeDeviceRegistry::SetupDiEnumDeviceInfo(HDEVINFO set, std::uint32_t memberIndex, SP_DEVINFO_DATA* devInfoData)
{
    lastMemberIndex = memberIndex;
    return DeviceListRegistry::SetupDiEnumDeviceInfo(set, memberIndex, devInfoData);
}

std::optional<std::vector<DeviceRecord>> FakeDeviceRegistry::presentDevices()
{
    // failClassDevs reports no list at all, which is not the same as an empty list of devices.
    if (failClassDevs)
        return std::nullopt;
    return devices;
}

}  // namespace platform
