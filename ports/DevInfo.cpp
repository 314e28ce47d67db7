/*
 * Wraps the registry's setup calls as a cursor. Open fetches the device set, Next advances
 * DevIndex and refills DevInfoData, and GetPortName and GetProperty read the member that Next last
 * filled. Open must therefore come first, and Next must come before any read. The destructor gives
 * a nonzero set handle back to the registry.
 */
#include "ports/DevInfo.h"

#include <cstring>
#include <vector>

namespace {

// The setup API's record size on 32-bit Windows, which the port table has always passed.
constexpr std::uint32_t kDevInfoDataSize = 28;

// strnlen later bounds the text by the byte count the query returns. A value filling all 256 bytes
// with no zero still ends inside the buffer.
constexpr std::uint32_t kPortNameBufferSize = 256;

}  // namespace

CDevInfo::CDevInfo(platform::DeviceRegistry& registry)
    : registry_(registry)
{
}

CDevInfo::~CDevInfo()
{
    if (hDevInfo != 0)
        registry_.SetupDiDestroyDeviceInfoList(hDevInfo);
    hDevInfo = 0;
}

int CDevInfo::Open(const platform::GUID* ClassGuid, std::uint32_t Flags)
{
    hDevInfo = registry_.SetupDiGetClassDevsA(ClassGuid, nullptr, nullptr, Flags);
    return hDevInfo != platform::INVALID_HANDLE_VALUE ? 1 : 0;
}

int CDevInfo::Next()
{
    // DevIndex starts at -1, so the first call asks for member 0. cbSize is set again before every
    // query.
    ++DevIndex;
    DevInfoData.cbSize = kDevInfoDataSize;
    const auto memberIndex = static_cast<std::uint32_t>(static_cast<std::int32_t>(DevIndex));
    LastResult = registry_.SetupDiEnumDeviceInfo(hDevInfo, memberIndex, &DevInfoData) ? 1 : 0;
    return LastResult;
}

int CDevInfo::GetPortName(std::string& PortName)
{
    PortName.clear();
    const platform::HKEY key = registry_.SetupDiOpenDevRegKey(hDevInfo, &DevInfoData, platform::DICS_FLAG_GLOBAL, 0,
                                                              platform::DIREG_DEV, platform::KEY_READ);
    if (key == platform::INVALID_HANDLE_VALUE)
        return 0;
    char buffer[kPortNameBufferSize];
    std::uint32_t size = sizeof buffer;
    const long result = registry_.RegQueryValueExA(key, "PortName", nullptr, nullptr,
                                                   reinterpret_cast<std::uint8_t*>(buffer), &size);
    registry_.RegCloseKey(key);
    if (result != platform::ERROR_SUCCESS)
        return 0;
    // A value stored without its terminating zero ends where the query says it does.
    const std::string text(buffer, strnlen(buffer, size));
    // This is a case-sensitive prefix test. "COM7" passes; "LPT1" or "com7" returns 0 with
    // PortName left empty.
    if (text.rfind("COM", 0) != 0)
        return 0;
    PortName = text;
    return 1;
}

void CDevInfo::GetProperty(std::uint32_t Property, std::uint8_t* Buffer, std::uint32_t BufferSize)
{
    if (Buffer == nullptr || !LastResult)
        return;
    std::uint32_t requiredSize = 0;
    if (registry_.SetupDiGetDeviceRegistryPropertyA(hDevInfo, &DevInfoData, Property, nullptr, Buffer, BufferSize,
                                                    &requiredSize))
        return;
    // Missing, or nothing fits: the buffer stays as it was.
    if (requiredSize <= BufferSize || BufferSize == 0)
        return;
    // The second query reads the whole text into a buffer of the size the first query reported, so
    // that its head can be copied.
    std::vector<std::uint8_t> whole(requiredSize);
    if (!registry_.SetupDiGetDeviceRegistryPropertyA(hDevInfo, &DevInfoData, Property, nullptr, whole.data(),
                                                     requiredSize, nullptr))
        return;
    // Example: with BufferSize 260 and a 300-byte text, bytes 0-258 are copied and Buffer[259]
    // becomes 0.
    std::memcpy(Buffer, whole.data(), BufferSize - 1);
    Buffer[BufferSize - 1] = 0;
}
