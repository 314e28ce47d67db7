/*
 * Drives CDevInfo against a FakeDeviceRegistry that answers the SetupAPI and registry calls. Open
 * asks for the device set of a class, Next steps a member index through it, and GetPortName and
 * GetProperty read from the current member. The tests check which PortName values are accepted and
 * how they are copied, how the cursor index starts and wraps, and how property text lands in a
 * caller's buffer. They also check that every set and hardware key opened is released, as counted
 * by the fake's openSetCount and openKeyCount.
 */
#include "platform/devreg_fake.h"
#include "ports/DevInfo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

using platform::DeviceRecord;
using platform::FakeDeviceRegistry;

namespace {

// withPortName, withUnterminatedPortName and withoutHardwareKey each build a one-device record
// that differs from a plain COM port in a single field.
DeviceRecord withPortName(std::string portName)
{
    DeviceRecord device;
    device.portName = std::move(portName);
    return device;
}

DeviceRecord withUnterminatedPortName(std::string bytes)
{
    DeviceRecord device = withPortName(std::move(bytes));
    // The fake then stores the bytes without a closing zero, as a registry value may be stored.
    device.portNameWithoutZero = true;
    return device;
}

DeviceRecord withoutHardwareKey()
{
    DeviceRecord device = withPortName("COM1");
    device.hasHardwareKey = false;
    return device;
}

struct PortNameCase {
    const char* what;
    DeviceRecord device;
    int result;
    std::string portName;
};

}  // namespace

TEST(DevInfoPortName, AcceptsOnlyValuesBeginningWithComAndReleasesTheKey)
{
    const std::string longest = "COM" + std::string(252, '9');  // 255 characters and the zero fill 256
    const std::string tooLong = "COM" + std::string(253, '9');  // 257 bytes with the zero
    // 256 characters with no zero exactly fill the buffer; GetPortName still accepts them and ends
    // the string at the buffer's end.
    const std::string fullBufferWithoutZero = "COM" + std::string(253, '7');
    // Acceptance needs the exact upper-case prefix COM at the very start, and a rejection leaves
    // the string empty. An embedded zero ends the name, so COM5 followed by a zero and XY reads as
    // COM5.
    const std::vector<PortNameCase> cases{
        {"plain", withPortName("COM1"), 1, "COM1"},
        {"two digits", withPortName("COM12"), 1, "COM12"},
        {"no number", withPortName("COM"), 1, "COM"},
        {"longest that fits", withPortName(longest), 1, longest},
        {"parallel port", withPortName("LPT1"), 0, ""},
        {"lower case", withPortName("com3"), 0, ""},
        {"COM not at the start", withPortName("XCOM3"), 0, ""},
        {"empty", withPortName(""), 0, ""},
        {"longer than the buffer", withPortName(tooLong), 0, ""},
        {"without zero", withUnterminatedPortName("COM7"), 1, "COM7"},
        {"without zero, filling the buffer", withUnterminatedPortName(fullBufferWithoutZero), 1,
         fullBufferWithoutZero},
        {"ends at the first zero", withUnterminatedPortName(std::string("COM5\0XY", 7)), 1, "COM5"},
        {"no hardware key", withoutHardwareKey(), 0, ""},
        {"no PortName value", DeviceRecord{}, 0, ""},
    };
    for (const PortNameCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own registry, so the key count checked below belongs to that case
        // alone.
        FakeDeviceRegistry registry{{c.device}};
        CDevInfo devInfo{registry};
        ASSERT_EQ(devInfo.Open(&platform::GUID_DEVCLASS_PORTS, platform::DIGCF_PRESENT), 1);
        ASSERT_NE(devInfo.Next(), 0);
        // Seeded with text so that a rejected value is seen to clear the string and not just leave
        // it alone.
        std::string portName = "left over";
        EXPECT_EQ(devInfo.GetPortName(portName), c.result);
        EXPECT_EQ(portName, c.portName);
        // Whether the value was accepted or not, every key GetPortName opened must be closed
        // again.
        EXPECT_EQ(registry.openKeyCount(), 0);
    }
}

TEST(DevInfoCursor, WalksTheMembersFromIndexZeroAndReleasesTheSet)
{
    FakeDeviceRegistry registry{{withPortName("COM4"), withPortName("COM1")}};
    {
        CDevInfo devInfo{registry};
        // Before Open the handle is 0 and the index is -1, so the first Next moves to member 0.
        EXPECT_EQ(devInfo.hDevInfo, 0);
        EXPECT_EQ(devInfo.DevIndex, -1);
        ASSERT_EQ(devInfo.Open(&platform::GUID_DEVCLASS_PORTS, platform::DIGCF_PRESENT | platform::DIGCF_PROFILE), 1);
        // Open passes its flags to the registry unchanged, here as the bitwise OR of the two.
        EXPECT_EQ(registry.lastClassDevsFlags, 0x0Au);

        std::vector<std::string> names;
        std::string portName;
        while (devInfo.Next()) {
            // Each Next asks for the member whose index equals the number of names read so far: 0,
            // then 1, then the failing 2.
            EXPECT_EQ(registry.lastMemberIndex, static_cast<std::uint32_t>(names.size()));
            EXPECT_EQ(devInfo.DevInfoData.cbSize, 28u);
            devInfo.GetPortName(portName);
            names.push_back(portName);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"COM4", "COM1"}));
        // After the loop LastResult is 0, the result of the Next that ended it.
        EXPECT_EQ(devInfo.LastResult, 0);
        EXPECT_EQ(registry.openSetCount(), 1);
    }
    // Leaving the scope destroys CDevInfo, which gives the set back.
    EXPECT_EQ(registry.openSetCount(), 0);
    EXPECT_EQ(registry.openKeyCount(), 0);
}

TEST(DevInfoCursor, FailedOpenKeepsTheInvalidHandleAndReleasesNothing)
{
    FakeDeviceRegistry registry{{withPortName("COM1")}};
    registry.failClassDevs = true;
    {
        CDevInfo devInfo{registry};
        EXPECT_EQ(devInfo.Open(&platform::GUID_DEVCLASS_PORTS, platform::DIGCF_PRESENT), 0);
        // A failed Open keeps the invalid-handle value, and Next on that handle returns 0 without
        // reaching a member.
        EXPECT_EQ(devInfo.hDevInfo, platform::INVALID_HANDLE_VALUE);
        EXPECT_EQ(devInfo.Next(), 0);
    }
    // No set was ever opened, and none is left open after the destructor.
    EXPECT_EQ(registry.setsOpened, 0);
    EXPECT_EQ(registry.openSetCount(), 0);
}

TEST(DevInfoCursor, OtherDeviceClassHasNoMembers)
{
    FakeDeviceRegistry registry{{withPortName("COM1")}};
    const platform::GUID otherClass{0x4D36E96D, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
    CDevInfo devInfo{registry};
    EXPECT_EQ(devInfo.Open(&otherClass, platform::DIGCF_PRESENT), 1);
    // Open succeeds for a class the fake holds no ports in; the set is empty, so the first Next
    // returns 0.
    EXPECT_EQ(devInfo.Next(), 0);
}

TEST(DevInfoCursor, IndexWrapsInSixteenBitsAndIsSignExtended)
{
    FakeDeviceRegistry registry{{withPortName("COM1")}};
    CDevInfo devInfo{registry};
    ASSERT_EQ(devInfo.Open(&platform::GUID_DEVCLASS_PORTS, platform::DIGCF_PRESENT), 1);
    // Next adds 1 to 32767 in 16 bits, giving 32768, which wraps to -32768. The index passed on is
    // that value sign-extended to 32 bits, 0xFFFF8000, which names no member.
    devInfo.DevIndex = 32767;
    EXPECT_EQ(devInfo.Next(), 0);
    EXPECT_EQ(devInfo.DevIndex, -32768);
    EXPECT_EQ(registry.lastMemberIndex, 0xFFFF8000u);
}

class DevInfoProperty : public ::testing::Test {
protected:
    // Every buffer byte starts as this marker, so a test can see which bytes GetProperty wrote.
    static constexpr std::uint8_t kUntouched = 0xAB;

    DevInfoProperty()
    {
        DeviceRecord device = withPortName("COM1");
        device.friendlyName = "USB-RS485 Cable";
        registry.devices = {device};
        buffer.fill(kUntouched);
    }

    bool bufferUntouched() const
    {
        for (std::uint8_t byte : buffer) {
            if (byte != kUntouched)
                return false;
        }
        return true;
    }

    // Reads the buffer up to its first zero byte.
    std::string bufferText() const { return reinterpret_cast<const char*>(buffer.data()); }

    FakeDeviceRegistry registry;
    // Declared after registry, so it is constructed from a registry that is already built and
    // destroyed before it.
    CDevInfo devInfo{registry};
    std::array<std::uint8_t, 32> buffer{};
};

TEST_F(DevInfoProperty, CopiesTheTextWithItsZero)
{
    ASSERT_EQ(devInfo.Open(&platform::GUID_DEVCLASS_PORTS, platform::DIGCF_PRESENT), 1);
    ASSERT_NE(devInfo.Next(), 0);
    devInfo.GetProperty(platform::SPDRP_FRIENDLYNAME, buffer.data(), buffer.size());
    EXPECT_EQ(bufferText(), "USB-RS485 Cable");
    // USB-RS485 Cable is 15 characters, so its zero lands at index 15 and byte 16 must still hold
    // the marker.
    EXPECT_EQ(buffer[16], kUntouched);
}

TEST_F(DevInfoProperty, CutsALongerTextToTheBuffer)
{
    ASSERT_EQ(devInfo.Open(&platform::GUID_DEVCLASS_PORTS, platform::DIGCF_PRESENT), 1);
    ASSERT_NE(devInfo.Next(), 0);
    // With 8 bytes, 7 characters and a zero fit, giving USB-RS4, and byte 8 stays untouched.
    devInfo.GetProperty(platform::SPDRP_FRIENDLYNAME, buffer.data(), 8);
    EXPECT_EQ(bufferText(), "USB-RS4");
    EXPECT_EQ(buffer[8], kUntouched);

    buffer.fill(kUntouched);
    devInfo.GetProperty(platform::SPDRP_FRIENDLYNAME, buffer.data(), 16);  // exactly text and zero
    EXPECT_EQ(bufferText(), "USB-RS485 Cable");
}

TEST_F(DevInfoProperty, LeavesTheBufferWhenThereIsNothingToRead)
{
    ASSERT_EQ(devInfo.Open(&platform::GUID_DEVCLASS_PORTS, platform::DIGCF_PRESENT), 1);

    devInfo.GetProperty(platform::SPDRP_FRIENDLYNAME, buffer.data(), buffer.size());
    // Before any Next there is no current member, so nothing is written.
    EXPECT_TRUE(bufferUntouched()) << "no current member yet";

    ASSERT_NE(devInfo.Next(), 0);
    devInfo.GetProperty(platform::SPDRP_MFG, buffer.data(), buffer.size());
    EXPECT_TRUE(bufferUntouched()) << "member has no manufacturer";
    // A null buffer with a non-zero size must simply return; nothing else is checked for this
    // call.
    devInfo.GetProperty(platform::SPDRP_FRIENDLYNAME, nullptr, buffer.size());

    // The fake holds one member, so the second Next fails and leaves no current member.
    ASSERT_EQ(devInfo.Next(), 0);
    devInfo.GetProperty(platform::SPDRP_FRIENDLYNAME, buffer.data(), buffer.size());
    EXPECT_TRUE(bufferUntouched()) << "past the last member";
}
