#pragma once
// A scripted device registry for tests: the devices of the ports class are whatever the test
// puts in `devices`; opening a set can be made to fail; the calls that matter are remembered.
#include "platform/devreg_list.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

class FakeDeviceRegistry : public DeviceListRegistry {
public:
    FakeDeviceRegistry() = default;
    explicit FakeDeviceRegistry(std::vector<DeviceRecord> scriptedDevices);

    HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, const char* enumerator, void* hwndParent,
                                  std::uint32_t flags) override;
    bool SetupDiEnumDeviceInfo(HDEVINFO set, std::uint32_t memberIndex, SP_DEVINFO_DATA* devInfoData) override;

    // What the next set lists, in enumeration order.
    std::vector<DeviceRecord> devices;
    // Makes every SetupDiGetClassDevsA for the ports class fail.
    bool failClassDevs = false;

    int setsOpened = 0;
    std::optional<std::uint32_t> lastClassDevsFlags;
    std::optional<std::uint32_t> lastMemberIndex;

protected:
    std::optional<std::vector<DeviceRecord>> presentDevices() override;
};

}  // namespace platform
