/*
 * Implements the setup-API calls of DeviceListRegistry over lists of DeviceRecord. Opening a set
 * asks presentDevices once and keeps that list under a new handle. Enumerating a member writes its
 * index into the member data, and the key, property and member lookups read the record back
 * through that index. A key opened from a member keeps its own copy of the "PortName" bytes, so it
 * stays readable after the set is destroyed. Sets and keys are released only through
 * SetupDiDestroyDeviceInfoList and RegCloseKey; until then they count toward openSetCount and
 * openKeyCount.
 */
#include "platform/devreg_list.h"

#include <cstring>
#include <string_view>

namespace platform {

namespace {

// The text of a property the member has, or nothing.
const std::string* propertyText(const DeviceRecord& member, std::uint32_t property)
{
    const std::optional<std::string>* text = nullptr;
    if (property == SPDRP_FRIENDLYNAME)
        text = &member.friendlyName;
    else if (property == SPDRP_MFG)
        text = &member.manufacturer;
    return text && *text ? &**text : nullptr;
}

}  // namespace

HDEVINFO DeviceListRegistry::SetupDiGetClassDevsA(const GUID* classGuid, const char*, void*, std::uint32_t)
{
    std::vector<DeviceRecord> members;
    // A null or non-ports GUID still gets a valid handle, to a set with no members.
    if (classGuid && *classGuid == GUID_DEVCLASS_PORTS) {
        auto present = presentDevices();
        // A failed device list opens nothing, so no handle leaks into sets_.
        if (!present)
            return INVALID_HANDLE_VALUE;
        members = std::move(*present);
    }
    // Sets and keys draw handles from one counter, so no handle value is ever both a set and a
    // key.
    const HDEVINFO set = nextHandle_++;
    sets_.emplace(set, std::move(members));
    return set;
}

bool DeviceListRegistry::SetupDiEnumDeviceInfo(HDEVINFO set, std::uint32_t memberIndex, SP_DEVINFO_DATA* devInfoData)
{
    const auto found = sets_.find(set);
    // An index past the end returns false; that is how a caller's enumeration loop ends.
    if (found == sets_.end() || !devInfoData || memberIndex >= found->second.size())
        return false;
    devInfoData->ClassGuid = GUID_DEVCLASS_PORTS;
    devInfoData->DevInst = memberIndex + 1;
    // Reserved carries the member's index, which memberOf reads back; a hand-made SP_DEVINFO_DATA
    // with a stale index finds nothing.
    devInfoData->Reserved = memberIndex;
    return true;
}

const DeviceRecord* DeviceListRegistry::memberOf(HDEVINFO set, const SP_DEVINFO_DATA* devInfoData) const
{
    const auto found = sets_.find(set);
    if (found == sets_.end() || !devInfoData || devInfoData->Reserved >= found->second.size())
        return nullptr;
    return &found->second[devInfoData->Reserved];
}

HKEY DeviceListRegistry::SetupDiOpenDevRegKey(HDEVINFO set, SP_DEVINFO_DATA* devInfoData, std::uint32_t, std::uint32_t,
                                              std::uint32_t, std::uint32_t)
{
    const DeviceRecord* member = memberOf(set, devInfoData);
    if (!member || !member->hasHardwareKey)
        return INVALID_HANDLE_VALUE;
    // Copied, so the key does not depend on its set staying open.
    std::optional<std::string> portNameBytes = member->portName;
    // "COM3" is stored as 5 bytes, zero included, unless the record asks for the bare 4.
    if (portNameBytes && !member->portNameWithoutZero)
        portNameBytes->push_back('\0');
    const HKEY key = nextHandle_++;
    keys_.emplace(key, std::move(portNameBytes));
    return key;
}

long DeviceListRegistry::RegQueryValueExA(HKEY key, const char* valueName, std::uint32_t*, std::uint32_t* type,
                                          std::uint8_t* data, std::uint32_t* sizeInOut)
{
    const auto found = keys_.find(key);
    if (found == keys_.end())
        return ERROR_INVALID_HANDLE;
    const std::optional<std::string>& portNameBytes = found->second;
    if (!valueName || std::string_view(valueName) != "PortName" || !portNameBytes)
        return ERROR_FILE_NOT_FOUND;
    // A missing or too-small buffer returns ERROR_MORE_DATA and leaves *sizeInOut as it was.
    if (!data || !sizeInOut || portNameBytes->size() > *sizeInOut)
        return ERROR_MORE_DATA;
    std::memcpy(data, portNameBytes->data(), portNameBytes->size());
    *sizeInOut = static_cast<std::uint32_t>(portNameBytes->size());
    if (type)
        *type = REG_SZ;
    return ERROR_SUCCESS;
}

long DeviceListRegistry::RegCloseKey(HKEY key)
{
    return keys_.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

bool DeviceListRegistry::SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, SP_DEVINFO_DATA* devInfoData,
                                                           std::uint32_t property, std::uint32_t* type,
                                                           std::uint8_t* buffer, std::uint32_t bufferSize,
                                                           std::uint32_t* requiredSize)
{
    // Zeroed first, so every failure before the property is found reports a required size of 0.
    if (requiredSize)
        *requiredSize = 0;
    const DeviceRecord* member = memberOf(set, devInfoData);
    if (!member)
        return false;
    const std::string* text = propertyText(*member, property);
    if (!text)
        return false;
    // The size counts the terminating zero: "COM3" needs 5.
    const auto size = static_cast<std::uint32_t>(text->size() + 1);
    if (requiredSize)
        *requiredSize = size;
    // requiredSize is already set here, so a first call with no buffer tells the caller how much
    // to allocate for the second.
    if (!buffer || size > bufferSize)
        return false;
    std::memcpy(buffer, text->c_str(), size);
    if (type)
        *type = REG_SZ;
    return true;
}

bool DeviceListRegistry::SetupDiDestroyDeviceInfoList(HDEVINFO set)
{
    // Keys opened from this set stay in keys_ until RegCloseKey.
    return sets_.erase(set) != 0;
}

}  // namespace platform
