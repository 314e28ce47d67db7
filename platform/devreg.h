#pragma once
// The device-registry calls the port table makes, with the names and meanings of the setup API
// it was written against: open a set of the present devices of a class, step through its
// members, read a member's "PortName" value from its hardware key and its friendly-name and
// manufacturer properties. Implementations: SysfsDeviceRegistry (Linux) and FakeDeviceRegistry
// (tests), both over DeviceListRegistry.
#include "platform/serial.h"

#include <cstdint>

namespace platform {

// Pointer-sized handles of a device set and of an open key. A failed open hands back
// INVALID_HANDLE_VALUE (all bits set), as for every other handle here.
using HDEVINFO = std::intptr_t;
using HKEY = std::intptr_t;

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    friend bool operator==(const GUID&, const GUID&) = default;
};

// The class of serial and parallel ports, {4D36E978-E325-11CE-BFC1-08002BE10318}.
inline constexpr GUID GUID_DEVCLASS_PORTS{
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

inline constexpr std::uint32_t DIGCF_PRESENT = 0x02;
inline constexpr std::uint32_t DIGCF_PROFILE = 0x08;

inline constexpr std::uint32_t SPDRP_MFG = 11;
inline constexpr std::uint32_t SPDRP_FRIENDLYNAME = 12;

inline constexpr std::uint32_t DICS_FLAG_GLOBAL = 1;
inline constexpr std::uint32_t DIREG_DEV = 1;
inline constexpr std::uint32_t KEY_READ = 0x20019;

inline constexpr std::uint32_t REG_SZ = 1;

inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_FILE_NOT_FOUND = 2;
inline constexpr long ERROR_INVALID_HANDLE = 6;
inline constexpr long ERROR_MORE_DATA = 234;

// One member of a device set, as SetupDiEnumDeviceInfo fills it in. The caller sets cbSize
// first; callers written for 32-bit Windows set 28, which is accepted like any other value.
struct SP_DEVINFO_DATA {
    std::uint32_t cbSize;
    GUID ClassGuid;
    std::uint32_t DevInst;
    std::uintptr_t Reserved;
};

class DeviceRegistry {
public:
    virtual ~DeviceRegistry() = default;

    // A set of the devices of a class; INVALID_HANDLE_VALUE on failure.
    virtual HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, const char* enumerator, void* hwndParent,
                                          std::uint32_t flags) = 0;
    // Fills devInfoData for member memberIndex; false past the last member or for a bad set.
    virtual bool SetupDiEnumDeviceInfo(HDEVINFO set, std::uint32_t memberIndex, SP_DEVINFO_DATA* devInfoData) = 0;
    // The member's hardware key; INVALID_HANDLE_VALUE when it has none.
    virtual HKEY SetupDiOpenDevRegKey(HDEVINFO set, SP_DEVINFO_DATA* devInfoData, std::uint32_t scope,
                                      std::uint32_t hwProfile, std::uint32_t keyType, std::uint32_t samDesired) = 0;
    // Copies a value's bytes (a text value with its terminating zero, when it was stored with
    // one) into data and sets *sizeInOut to the number written: ERROR_SUCCESS. A missing value
    // gives ERROR_FILE_NOT_FOUND, a value longer than *sizeInOut ERROR_MORE_DATA; both write
    // nothing.
    virtual long RegQueryValueExA(HKEY key, const char* valueName, std::uint32_t* reserved, std::uint32_t* type,
                                  std::uint8_t* data, std::uint32_t* sizeInOut) = 0;
    virtual long RegCloseKey(HKEY key) = 0;
    // Copies a text property with its terminating zero into buffer. False, with nothing written
    // to the buffer, when the member lacks the property or the buffer is too small.
    // *requiredSize, when given, receives the property's size with its zero, or 0 when the
    // member lacks it, so a caller can tell a short buffer from a missing property.
    virtual bool SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, SP_DEVINFO_DATA* devInfoData, std::uint32_t property,
                                                   std::uint32_t* type, std::uint8_t* buffer,
                                                   std::uint32_t bufferSize, std::uint32_t* requiredSize) = 0;
    // False for a handle that names no open set.
    virtual bool SetupDiDestroyDeviceInfoList(HDEVINFO set) = 0;
};

}  // namespace platform
