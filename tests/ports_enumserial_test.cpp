/*
 * Runs CEnumSerial against a FakeDeviceRegistry and compares its port table, read through tableOf,
 * with whole expected tables. EnumPorts fills the table in enumeration order from devices whose
 * port name begins with COM. It takes the number from the text after that prefix, and the friendly
 * name and manufacturer from the device's properties. SortPorts then orders the table by that
 * number. The tests also cover the table's size limit, what a failed or empty enumeration leaves
 * behind, and that every key and set is closed afterwards.
 */
#include "platform/devreg_fake.h"
#include "ports/EnumSerial.h"
#include "tests/ports_table_rows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using platform::DeviceRecord;
using platform::FakeDeviceRegistry;

namespace {

// Builds a device whose friendly name and manufacturer are absent unless given.
DeviceRecord port(std::string portName, std::optional<std::string> friendlyName = std::nullopt,
                  std::optional<std::string> manufacturer = std::nullopt)
{
    DeviceRecord device;
    device.portName = std::move(portName);
    device.friendlyName = std::move(friendlyName);
    device.manufacturer = std::move(manufacturer);
    return device;
}

// Enumerates, checks that every key and set went back, sorts.
std::vector<PortRow> enumerateAndSort(FakeDeviceRegistry& registry, CEnumSerial& ports)
{
    // EnumPorts returns 0 in every test of this file, a failed open included, so only the table
    // tells the outcomes apart.
    EXPECT_EQ(ports.EnumPorts(), 0);
    EXPECT_EQ(registry.openKeyCount(), 0);
    EXPECT_EQ(registry.openSetCount(), 0);
    ports.SortPorts();
    return tableOf(ports);
}

}  // namespace

TEST(EnumSerial, ListsComPortsInEnumerationOrderThenSortsByNumber)
{
    FakeDeviceRegistry registry{{
        port("COM4", "Communications Port (/dev/ttyS3)", "serial"),
        port("COM1", "Communications Port (/dev/ttyS0)", "serial"),
        port("LPT1", "Printer Port", "parport_pc"),
        port("COM10", "USB Serial Port (/dev/ttyUSB0)", "ftdi_sio"),
    }};
    CEnumSerial ports{registry};
    EXPECT_EQ(ports.Count, 0);

    EXPECT_EQ(ports.EnumPorts(), 0);
    // LPT1 does not begin with COM and is left out; the other ports keep registry order before
    // sorting.
    EXPECT_EQ(tableOf(ports), (std::vector<PortRow>{
                                  {"COM4", 4, "Communications Port (/dev/ttyS3)", "serial"},
                                  {"COM1", 1, "Communications Port (/dev/ttyS0)", "serial"},
                                  {"COM10", 10, "USB Serial Port (/dev/ttyUSB0)", "ftdi_sio"},
                              }));

    ports.SortPorts();
    // COM10 sorts after COM4 because the order is by number, not by text.
    EXPECT_EQ(tableOf(ports), (std::vector<PortRow>{
                                  {"COM1", 1, "Communications Port (/dev/ttyS0)", "serial"},
                                  {"COM4", 4, "Communications Port (/dev/ttyS3)", "serial"},
                                  {"COM10", 10, "USB Serial Port (/dev/ttyUSB0)", "ftdi_sio"},
                              }));
}

TEST(EnumSerial, NumbersFollowAtoiAndEqualNumbersKeepTheirOrder)
{
    FakeDeviceRegistry registry{{
        port("COM3", "first"),
        port("COM12x", "trailing text"),
        port("COM", "no number"),
        port("COM3", "second"),
        port("COM-5", "negative"),
    }};
    CEnumSerial ports{registry};
    // Numbers come as atoi reads the text after COM, so COM12x gives 12, a bare COM gives 0 and
    // COM-5 gives -5. The two COM3 rows keep their registry order, with first before second.
    EXPECT_EQ(enumerateAndSort(registry, ports), (std::vector<PortRow>{
                                                     {"COM-5", -5, "negative", ""},
                                                     {"COM", 0, "no number", ""},
                                                     {"COM3", 3, "first", ""},
                                                     {"COM3", 3, "second", ""},
                                                     {"COM12x", 12, "trailing text", ""},
                                                 }));
}

TEST(EnumSerial, SortsTwentyPortsInFallingOrder)
{
    FakeDeviceRegistry registry;
    std::vector<PortRow> expected;
    // Registered from COM20 down to COM1, the reverse of the expected result.
    for (int n = 20; n >= 1; --n)
        registry.devices.push_back(port("COM" + std::to_string(n)));
    for (int n = 1; n <= 20; ++n)
        expected.push_back({"COM" + std::to_string(n), n, "", ""});
    CEnumSerial ports{registry};
    EXPECT_EQ(enumerateAndSort(registry, ports), expected);
}

TEST(EnumSerial, KeepsTheFirstTwentyAcceptedPorts)
{
    FakeDeviceRegistry registry;
    // The leading LPT1 is skipped without using a slot.
    registry.devices.push_back(port("LPT1"));
    for (int n = 1; n <= 25; ++n)
        registry.devices.push_back(port("COM" + std::to_string(100 - n)));
    CEnumSerial ports{registry};
    ASSERT_EQ(ports.EnumPorts(), 0);
    EXPECT_EQ(ports.Count, CEnumSerial::MaxPorts);
    EXPECT_EQ(ports.SerInfo[0].PortName, "COM99");
    EXPECT_EQ(ports.SerInfo[19].PortName, "COM80");
    // Devices past the limit must not leave keys or sets open either.
    EXPECT_EQ(registry.openKeyCount(), 0);
    EXPECT_EQ(registry.openSetCount(), 0);
}

TEST(EnumSerial, FailedOpenKeepsTheTableAnEmptySetClearsIt)
{
    FakeDeviceRegistry registry{{port("COM2", "Communications Port (/dev/ttyS1)", "serial")}};
    CEnumSerial ports{registry};
    ASSERT_EQ(ports.EnumPorts(), 0);
    const std::vector<PortRow> before = tableOf(ports);
    ASSERT_EQ(before.size(), 1u);

    registry.failClassDevs = true;
    // With the open failing, EnumPorts leaves the previous table in place.
    EXPECT_EQ(ports.EnumPorts(), 0);
    EXPECT_EQ(tableOf(ports), before);
    EXPECT_EQ(registry.openSetCount(), 0);

    registry.failClassDevs = false;
    registry.devices.clear();
    // A successful open of an empty set empties the table.
    EXPECT_EQ(ports.EnumPorts(), 0);
    EXPECT_EQ(ports.Count, 0);
}

TEST(EnumSerial, MissingPropertiesAreEmptyNotThePreviousDevices)
{
    // A device without a hardware key has no readable port name, so COM5 and its properties do not
    // appear at all.
    DeviceRecord noKey = port("COM5", "hidden", "hidden");
    noKey.hasHardwareKey = false;
    FakeDeviceRegistry registry{{
        port("COM1", "Communications Port (/dev/ttyS0)", "serial"),
        noKey,
        port("COM2"),
        port("COM3", std::nullopt, "FTDI"),
    }};
    CEnumSerial ports{registry};
    EXPECT_EQ(enumerateAndSort(registry, ports), (std::vector<PortRow>{
                                                     {"COM1", 1, "Communications Port (/dev/ttyS0)", "serial"},
                                                     {"COM2", 2, "", ""},
                                                     {"COM3", 3, "", "FTDI"},
                                                 }));
}

TEST(EnumSerial, PropertyTextsAreCutTo259Characters)
{
    const std::string longName(300, 'F');
    const std::string longestWhole(259, 'M');
    FakeDeviceRegistry registry{{port("COM1", longName, longestWhole)}};
    CEnumSerial ports{registry};
    ASSERT_EQ(ports.EnumPorts(), 0);
    ASSERT_EQ(ports.Count, 1);
    // 300 characters are cut to 259, while a manufacturer of exactly 259 characters is kept whole.
    EXPECT_EQ(ports.SerInfo[0].FriendlyName, longName.substr(0, 259));
    EXPECT_EQ(ports.SerInfo[0].Manufacturer, longestWhole);
}
