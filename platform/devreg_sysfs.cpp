#include "platform/devreg_sysfs.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

// What a port is called when its USB device names no product, by kernel family.
struct FamilyDescription {
    std::string_view prefix;
    std::string_view description;
};

constexpr std::array<FamilyDescription, 4> kFamilyDescriptions{{
    {"ttyS", "Communications Port"},
    {"ttyUSB", "USB Serial Port"},
    {"ttyACM", "USB Serial Device"},
    {"rfcomm", "Bluetooth Serial Port"},
}};

constexpr std::string_view kOtherFamilyDescription = "Serial Port";

std::string familyDescription(const std::string& kernelName)
{
    const std::string_view prefix = std::string_view(kernelName).substr(0, kernelName.find_last_not_of("0123456789") + 1);
    for (const FamilyDescription& family : kFamilyDescriptions) {
        if (family.prefix == prefix)
            return std::string(family.description);
    }
    return std::string(kOtherFamilyDescription);
}

// A sysfs attribute without its trailing line ends; nothing when it is missing or empty.
std::optional<std::string> readAttribute(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        return std::nullopt;
    return text;
}

// The USB device a tty belongs to: the first directory at or above the tty's device that has
// an idVendor attribute.
std::optional<fs::path> usbDeviceOf(const fs::path& ttyDir)
{
    std::error_code ec;
    fs::path dir = fs::canonical(ttyDir / "device", ec);
    if (ec)
        return std::nullopt;
    for (;;) {
        if (fs::exists(dir / "idVendor", ec))
            return dir;
        if (dir == dir.root_path())
            return std::nullopt;
        dir = dir.parent_path();
    }
}

// The name of the driver of the hardware behind the tty. Current kernels put serial-base "port"
// and "ctrl" devices between a UART and its tty; their drivers tell nothing about the hardware,
// so they are stepped over.
std::optional<std::string> driverOf(const fs::path& ttyDir)
{
    std::error_code ec;
    fs::path dir = fs::canonical(ttyDir / "device", ec);
    if (ec)
        return std::nullopt;
    while (dir != dir.root_path() && fs::read_symlink(dir / "subsystem", ec).filename() == "serial-base")
        dir = dir.parent_path();
    const fs::path driver = fs::read_symlink(dir / "driver", ec);
    if (ec || driver.filename().empty())
        return std::nullopt;
    return driver.filename().string();
}

std::optional<std::string> manufacturerOf(const fs::path& ttyDir)
{
    if (const auto usbDevice = usbDeviceOf(ttyDir)) {
        if (auto manufacturer = readAttribute(*usbDevice / "manufacturer"))
            return manufacturer;
    }
    return driverOf(ttyDir);
}

std::string portNameOf(const ComPort& port)
{
    return "COM" + std::to_string(port.number);
}

}  // namespace

SysfsDeviceRegistry::SysfsDeviceRegistry(ComNames comNames)
    : comNames_(std::move(comNames))
{
}

std::optional<std::vector<DeviceRecord>> SysfsDeviceRegistry::presentDevices()
{
    const bool fromComDirectory = comNames_.comDirectory().has_value();
    std::vector<DeviceRecord> devices;
    for (const ComPort& port : comNames_.presentPorts())
        devices.push_back(fromComDirectory ? comDirectoryEntry(port) : sysfsDevice(port));
    return devices;
}

// "USB-RS485 Cable (/dev/ttyUSB0)": the USB product, else what the family is called, and
// always the node, so the user can tell two alike adapters apart.
DeviceRecord SysfsDeviceRegistry::sysfsDevice(const ComPort& port) const
{
    const fs::path ttyDir = fs::path(comNames_.roots().sysClassTty) / port.kernelName;
    std::optional<std::string> product;
    if (const auto usbDevice = usbDeviceOf(ttyDir))
        product = readAttribute(*usbDevice / "product");
    DeviceRecord device;
    device.portName = portNameOf(port);
    device.friendlyName = product.value_or(familyDescription(port.kernelName)) + " (/dev/" + port.kernelName + ")";
    device.manufacturer = manufacturerOf(ttyDir);
    return device;
}

// "COM7 (/dev/ttyUSB0)": the entry and where it points. The manufacturer is known only when
// the entry leads to a tty of the system's /dev that sysfs describes.
DeviceRecord SysfsDeviceRegistry::comDirectoryEntry(const ComPort& port) const
{
    std::error_code ec;
    const fs::path target = fs::read_symlink(port.devicePath, ec);
    DeviceRecord device;
    device.portName = portNameOf(port);
    device.friendlyName = port.kernelName + " (" + (ec ? port.devicePath : target.string()) + ")";
    const fs::path node = fs::canonical(port.devicePath, ec);
    if (ec || !fs::equivalent(node.parent_path(), comNames_.roots().dev, ec))
        return device;
    const fs::path ttyDir = fs::path(comNames_.roots().sysClassTty) / node.filename();
    if (fs::exists(fs::symlink_status(ttyDir / "device", ec)))
        device.manufacturer = manufacturerOf(ttyDir);
    return device;
}

}  // namespace platform
