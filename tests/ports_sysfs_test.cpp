/*
 * Runs SysfsDeviceRegistry over a made-up directory tree and reads the result both through
 * CEnumSerial and through the registry's SetupAPI-shaped calls. FakeSystem creates a unique
 * temporary root holding sys/class/tty and dev. It then builds device directories with driver and
 * subsystem links, USB attribute files, and tty entries with device links and /dev nodes, and it
 * removes everything on destruction. buildPc lays out a mixed machine. The tests check which ttys
 * become COM ports and under what names, how registry values answer in sizes and error codes, and
 * how a directory of COM links takes the place of the sysfs ports.
 */
#include "platform/devreg_sysfs.h"
#include "ports/EnumSerial.h"
#include "tests/ports_table_rows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A made-up sysfs, /dev and COM directory under a fresh temporary directory.
class FakeSystem {
public:
    FakeSystem()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the string then holds the unique
        // directory it created.
        std::string pattern = (fs::temp_directory_path() / "talvex-ports-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary directory");
        root_ = pattern;
        fs::create_directories(root_ / "sys/class/tty");
        fs::create_directories(root_ / "dev");
    }
    // Removes the whole tree; copying is deleted so that no second object removes the same root.
    ~FakeSystem() { fs::remove_all(root_); }
    FakeSystem(const FakeSystem&) = delete;
    FakeSystem& operator=(const FakeSystem&) = delete;

    fs::path path(const std::string& relative) const { return root_ / relative; }

    void file(const std::string& relative, const std::string& content = {}) const
    {
        fs::create_directories(path(relative).parent_path());
        // Creates or overwrites the file, and empty content gives an empty file.
        std::ofstream(path(relative)) << content;
    }

    void link(const std::string& relative, const fs::path& target) const
    {
        fs::create_directories(path(relative).parent_path());
        // Uses create_directory_symlink because every target here is a directory.
        fs::create_directory_symlink(target, path(relative));
    }

    // A sysfs device directory on a bus, bound to a driver when one is named.
    void device(const std::string& relative, const std::string& driver = {}, const std::string& bus = {}) const
    {
        // The directory is made even with no driver or bus, as for an unbound UART.
        fs::create_directories(path(relative));
        if (!driver.empty()) {
            fs::create_directories(path("sys/bus/drivers/" + driver));
            link(relative + "/driver", path("sys/bus/drivers/" + driver));
        }
        if (!bus.empty()) {
            fs::create_directories(path("sys/bus/" + bus));
            link(relative + "/subsystem", path("sys/bus/" + bus));
        }
    }

    // A USB device with the attributes the kernel gives it; empty ones are left out.
    void usbDevice(const std::string& relative, const std::string& manufacturer, const std::string& product) const
    {
        // idVendor is always written, while manufacturer and product files are written only for
        // non-empty text, each with a trailing newline.
        file(relative + "/idVendor", "0403\n");
        if (!manufacturer.empty())
            file(relative + "/manufacturer", manufacturer + "\n");
        if (!product.empty())
            file(relative + "/product", product + "\n");
    }

    // /sys/class/tty/<name> with its device link, and /dev/<name> for the node.
    void tty(const std::string& name, const std::string& deviceRelative, bool withNode = true) const
    {
        fs::create_directories(path("sys/class/tty/" + name));
        // The device link points at the sysfs device directory, and the /dev node is a plain empty
        // file.
        link("sys/class/tty/" + name + "/device", path(deviceRelative));
        if (withNode)
            file("dev/" + name);
    }

    void uartType(const std::string& name, int type) const
    {
        file("sys/class/tty/" + name + "/type", std::to_string(type) + "\n");
    }

    // comDir stays empty unless a test passes one.
    platform::ComNames comNames(std::string comDir = {}) const
    {
        platform::ComNamesRoots roots;
        roots.sysClassTty = path("sys/class/tty").string();
        roots.dev = path("dev").string();
        roots.comDir = std::move(comDir);
        return platform::ComNames{roots};
    }

private:
    fs::path root_;
};

// A PC with 32 ttyS slots of which ttyS1 has a UART (behind the kernel's serial-base devices), three USB-serial adapters (one of them
// without its node), a CDC-ACM device, an ARM UART with no driver bound, and a virtual console.
void buildPc(const FakeSystem& sys)
{
    sys.device("sys/devices/platform/serial8250", "serial8250");
    sys.device("sys/devices/pnp0/00:02", "serial", "pnp");
    sys.device("sys/devices/pnp0/00:02/00:02:0", "ctrl", "serial-base");
    sys.device("sys/devices/pnp0/00:02/00:02:0/00:02:0.0", "port", "serial-base");
    for (int k = 0; k < 32; ++k) {
        const std::string name = "ttyS" + std::to_string(k);
        // Only ttyS1 has a UART type other than 0 and a device under the serial-base chain; the
        // other 31 slots are type 0 on serial8250.
        const bool uart = k == 1;
        sys.tty(name, uart ? "sys/devices/pnp0/00:02/00:02:0/00:02:0.0" : "sys/devices/platform/serial8250");
        sys.uartType(name, uart ? 4 : 0);
    }

    const std::string usb = "sys/devices/pci0000:00/0000:00:14.0/usb1/";
    sys.usbDevice(usb + "1-1", "FTDI", "USB-RS485 Cable");
    sys.device(usb + "1-1/1-1:1.0/ttyUSB0", "ftdi_sio");
    sys.tty("ttyUSB0", usb + "1-1/1-1:1.0/ttyUSB0");
    sys.usbDevice(usb + "1-2", "", "USB-Serial Controller");
    sys.device(usb + "1-2/1-2:1.0/ttyUSB1", "pl2303");
    sys.tty("ttyUSB1", usb + "1-2/1-2:1.0/ttyUSB1");
    sys.usbDevice(usb + "1-3", "", "");
    sys.device(usb + "1-3/1-3:1.0/ttyUSB2", "ch341-uart");
    sys.tty("ttyUSB2", usb + "1-3/1-3:1.0/ttyUSB2");
    sys.usbDevice(usb + "1-5", "FTDI", "Unplugged");
    sys.device(usb + "1-5/1-5:1.0/ttyUSB3", "ftdi_sio");
    // ttyUSB3 keeps its sysfs entries but gets no /dev node.
    sys.tty("ttyUSB3", usb + "1-5/1-5:1.0/ttyUSB3", false);

    sys.usbDevice(usb + "1-4", "Acme Devices", "");
    // The ACM tty links to the USB interface directory itself, which is bound to cdc_acm.
    sys.device(usb + "1-4/1-4:1.0", "cdc_acm");
    sys.tty("ttyACM1", usb + "1-4/1-4:1.0");

    // No driver is passed, so this UART has no driver link.
    sys.device("sys/devices/platform/fe201000.serial");
    sys.tty("ttyAMA0", "sys/devices/platform/fe201000.serial");

    // tty0 gets no device link.
    fs::create_directories(sys.path("sys/class/tty/tty0"));
}

}  // namespace

TEST(SysfsPorts, PcWithUartUsbAdaptersAndAcmDevice)
{
    FakeSystem sys;
    buildPc(sys);
    platform::SysfsDeviceRegistry registry{sys.comNames()};
    CEnumSerial ports{registry};

    ASSERT_EQ(ports.EnumPorts(), 0);
    // Only ttys with both a device and a node appear, so the type-0 ttyS slots, ttyUSB3 without
    // its node, and tty0 are missing. Numbers follow blocks of 32 per name: ttyS1 is COM2, ttyUSB0
    // COM33, ttyACM1 COM66 and ttyAMA0 COM97. The friendly name is the USB product, or a fixed
    // text for the kind of tty, followed by the node. The manufacturer is the USB manufacturer, or
    // else the driver name. ttyS1 takes serial from the pnp device, not from the serial-base
    // drivers, and ttyAMA0 has no driver and so no manufacturer.
    const std::vector<PortRow> expected{
        {"COM2", 2, "Communications Port (/dev/ttyS1)", "serial"},
        {"COM33", 33, "USB-RS485 Cable (/dev/ttyUSB0)", "FTDI"},
        {"COM34", 34, "USB-Serial Controller (/dev/ttyUSB1)", "pl2303"},
        {"COM35", 35, "USB Serial Port (/dev/ttyUSB2)", "ch341-uart"},
        {"COM66", 66, "USB Serial Device (/dev/ttyACM1)", "Acme Devices"},
        {"COM97", 97, "Serial Port (/dev/ttyAMA0)", ""},
    };
    EXPECT_EQ(tableOf(ports), expected);
    // The table is already in number order, so SortPorts leaves it unchanged.
    ports.SortPorts();
    EXPECT_EQ(tableOf(ports), expected);
    EXPECT_EQ(registry.openKeyCount(), 0);
    EXPECT_EQ(registry.openSetCount(), 0);
}

TEST(SysfsPorts, RegistryAnswersInTheSetupApiShape)
{
    FakeSystem sys;
    buildPc(sys);
    platform::SysfsDeviceRegistry registry{sys.comNames()};
    const platform::HDEVINFO set =
        registry.SetupDiGetClassDevsA(&platform::GUID_DEVCLASS_PORTS, nullptr, nullptr, platform::DIGCF_PRESENT);
    ASSERT_NE(set, platform::INVALID_HANDLE_VALUE);

    platform::SP_DEVINFO_DATA member{};
    // The same cbSize that CDevInfo sets before each enumeration call.
    member.cbSize = 28;
    // Member 0 is COM2, the first row of the table in the test above.
    ASSERT_TRUE(registry.SetupDiEnumDeviceInfo(set, 0, &member));
    const platform::HKEY key = registry.SetupDiOpenDevRegKey(set, &member, platform::DICS_FLAG_GLOBAL, 0,
                                                             platform::DIREG_DEV, platform::KEY_READ);
    ASSERT_NE(key, platform::INVALID_HANDLE_VALUE);
    std::uint8_t value[16];
    std::uint32_t size = 4;  // "COM2" without room for its zero
    // Four bytes cannot hold COM2 and its zero, so the call reports ERROR_MORE_DATA.
    EXPECT_EQ(registry.RegQueryValueExA(key, "PortName", nullptr, nullptr, value, &size), platform::ERROR_MORE_DATA);
    size = sizeof value;
    EXPECT_EQ(registry.RegQueryValueExA(key, "PortName", nullptr, nullptr, value, &size), platform::ERROR_SUCCESS);
    // On success size is set to the bytes written, 5, the closing zero included.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value), size), std::string("COM2", 5));
    // An unknown value name reports ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(registry.RegQueryValueExA(key, "Other", nullptr, nullptr, value, &size), platform::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(registry.RegCloseKey(key), platform::ERROR_SUCCESS);

    ASSERT_TRUE(registry.SetupDiEnumDeviceInfo(set, 5, &member));  // COM97, no driver bound
    std::uint32_t required = 99;
    // COM97 has no driver bound and so no manufacturer, so the call fails and sets required to 0
    // over the seeded 99.
    EXPECT_FALSE(registry.SetupDiGetDeviceRegistryPropertyA(set, &member, platform::SPDRP_MFG, nullptr, value,
                                                            sizeof value, &required));
    EXPECT_EQ(required, 0u);
    // The set has six members, 0 to 5, so index 6 fails.
    EXPECT_FALSE(registry.SetupDiEnumDeviceInfo(set, 6, &member));
    EXPECT_TRUE(registry.SetupDiDestroyDeviceInfoList(set));
    // A set that is already destroyed cannot be destroyed again.
    EXPECT_FALSE(registry.SetupDiDestroyDeviceInfoList(set));

    const platform::GUID otherClass{0x4D36E96D, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
    // A class other than ports gives a set with no members.
    const platform::HDEVINFO other = registry.SetupDiGetClassDevsA(&otherClass, nullptr, nullptr, 0);
    EXPECT_FALSE(registry.SetupDiEnumDeviceInfo(other, 0, &member));
    registry.SetupDiDestroyDeviceInfoList(other);
}

TEST(SysfsPorts, ComDirectoryEntriesNameTheirTargets)
{
    FakeSystem sys;
    buildPc(sys);
    // pts/5 exists as a plain file outside dev.
    sys.file("pts/5");
    fs::create_directories(sys.path("com"));
    // COM7 points at the ttyUSB0 node from buildPc and COM3 at pts/5. COM12 is a regular file,
    // COM4 a dangling link, and notes.txt carries no COM name.
    fs::create_symlink(sys.path("dev/ttyUSB0"), sys.path("com/COM7"));
    fs::create_symlink(sys.path("pts/5"), sys.path("com/COM3"));
    sys.file("com/COM12");
    fs::create_symlink(sys.path("pts/missing"), sys.path("com/COM4"));
    sys.file("com/notes.txt");

    platform::SysfsDeviceRegistry registry{sys.comNames(sys.path("com").string())};
    CEnumSerial ports{registry};
    ASSERT_EQ(ports.EnumPorts(), 0);
    // With a COM directory, the table holds only its entries and none of the sysfs ports from
    // buildPc, in number order even without SortPorts. Each friendly name is the entry name with
    // its resolved target, and COM7 takes FTDI from the USB device behind ttyUSB0. COM12 names its
    // own path, and COM4 and notes.txt are dropped.
    EXPECT_EQ(tableOf(ports), (std::vector<PortRow>{
                                  {"COM3", 3, "COM3 (" + sys.path("pts/5").string() + ")", ""},
                                  {"COM7", 7, "COM7 (" + sys.path("dev/ttyUSB0").string() + ")", "FTDI"},
                                  {"COM12", 12, "COM12 (" + sys.path("com/COM12").string() + ")", ""},
                              }));
}
