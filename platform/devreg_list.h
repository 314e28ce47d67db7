#pragma once
// The setup-API bookkeeping both registries share: a set is a list of device records taken when
// it is opened; members, keys and properties are answered from that list. A subclass only says
// which devices are present.
#include "platform/devreg.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct DeviceRecord {
    // The "PortName" value of the hardware key; stored with a terminating zero unless
    // portNameWithoutZero says otherwise.
    std::optional<std::string> portName;
    bool portNameWithoutZero = false;
    bool hasHardwareKey = true;
    std::optional<std::string> friendlyName;  // SPDRP_FRIENDLYNAME
    std::optional<std::string> manufacturer;  // SPDRP_MFG
};

class DeviceListRegistry : public DeviceRegistry {
public:
    // Only the ports class has members; any other class gives an empty set. The flags are not
    // looked at: the list is always of the present devices.
    HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, const char* enumerator, void* hwndParent,
                                  std::uint32_t flags) override;
    bool SetupDiEnumDeviceInfo(HDEVINFO set, std::uint32_t memberIndex, SP_DEVINFO_DATA* devInfoData) override;
    HKEY SetupDiOpenDevRegKey(HDEVINFO set, SP_DEVINFO_DATA* devInfoData, std::uint32_t scope, std::uint32_t hwProfile,
                              std::uint32_t keyType, std::uint32_t samDesired) override;
    long RegQueryValueExA(HKEY key, const char* valueName, std::uint32_t* reserved, std::uint32_t* type,
                          std::uint8_t* data, std::uint32_t* sizeInOut) override;
    long RegCloseKey(HKEY key) override;
    bool SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, SP_DEVINFO_DATA* devInfoData, std::uint32_t property,
                                           std::uint32_t* type, std::uint8_t* buffer, std::uint32_t bufferSize,
                                           std::uint32_t* requiredSize) override;
    bool SetupDiDestroyDeviceInfoList(HDEVINFO set) override;

    // Sets and keys handed out and not yet released.
    int openSetCount() const { return static_cast<int>(sets_.size()); }
    int openKeyCount() const { return static_cast<int>(keys_.size()); }

protected:
    // The present ports in enumeration order; nothing when the list cannot be had.
    virtual std::optional<std::vector<DeviceRecord>> presentDevices() = 0;

private:
    // The record a member's data points at, or nothing.
    const DeviceRecord* memberOf(HDEVINFO set, const SP_DEVINFO_DATA* devInfoData) const;

    std::intptr_t nextHandle_ = 1;
    std::map<HDEVINFO, std::vector<DeviceRecord>> sets_;
    // An open key keeps the bytes of its "PortName" value, so it outlives its set.
    std::map<HKEY, std::optional<std::string>> keys_;
};

}  // namespace platform
