#include "platform/comnames.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Serial families and the first COM number of each. Every family owns a block of 32 numbers
// (indexes 0..31), so a device keeps its number whatever else is plugged in. The order is
// fixed; new families go at the end so existing numbers never move:
//   ttyS      COM1..32     on-board and PCI UARTs (8250/16550)
//   ttyUSB    COM33..64    USB-serial converters (FTDI, CP210x, PL2303, CH34x)
//   ttyACM    COM65..96    USB CDC-ACM modems and adapters
//   ttyAMA    COM97..128   ARM PrimeCell UARTs (Raspberry Pi header)
//   ttyXRUSB  COM129..160  Exar USB UARTs with the vendor driver
//   rfcomm    COM161..192  Bluetooth serial links
//   ttyGS     COM193..224  USB gadget serial
//   ttySC     COM225..256  SPI/I2C-attached UARTs (SC16IS7xx)
//   ttyMAX    COM257..288  MAX310x SPI UARTs
//   ttyO      COM289..320  OMAP UARTs
//   ttyHS     COM321..352  high-speed SoC UARTs
//   ttymxc    COM353..384  i.MX UARTs
//   ttyTHS    COM385..416  Tegra high-speed UARTs
struct SerialFamily {
    std::string_view prefix;
    int firstNumber;
};

constexpr int kFamilyBlock = 32;

constexpr std::array<SerialFamily, 13> kSerialFamilies{{
    {"ttyS", 1},
    {"ttyUSB", 33},
    {"ttyACM", 65},
    {"ttyAMA", 97},
    {"ttyXRUSB", 129},
    {"rfcomm", 161},
    {"ttyGS", 193},
    {"ttySC", 225},
    {"ttyMAX", 257},
    {"ttyO", 289},
    {"ttyHS", 321},
    {"ttymxc", 353},
    {"ttyTHS", 385},
}};

// A decimal number written the way the kernel and the console write one: digits only, no sign,
// no leading zero (so "COM7" and "COM07" never name the same port twice).
std::optional<int> parseCanonicalNumber(std::string_view digits)
{
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0'))
        return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int value = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc())
        return std::nullopt;  // too large for an int
    return value;
}

// "ttyUSB3" -> {"ttyUSB", 3}: the family is everything before the trailing digits.
struct KernelName {
    std::string_view family;
    int index;
};

std::optional<KernelName> splitKernelName(std::string_view name)
{
    const std::size_t digitsAt = name.find_last_not_of("0123456789") + 1;
    const auto index = parseCanonicalNumber(name.substr(digitsAt));
    if (!index)
        return std::nullopt;
    return KernelName{name.substr(0, digitsAt), *index};
}

// "COM7" -> 7. COM numbers start at 1, as on the system the console comes from.
std::optional<int> parseComEntryName(std::string_view name)
{
    constexpr std::string_view kCom = "COM";
    if (name.substr(0, kCom.size()) != kCom)
        return std::nullopt;
    const auto number = parseCanonicalNumber(name.substr(kCom.size()));
    if (!number || *number < 1)
        return std::nullopt;
    return number;
}

// "\\.\COM7" (as the console builds it) or "COM7" -> 7.
std::optional<int> numberOfPortName(std::string_view name)
{
    constexpr std::string_view kDevicePrefix = R"(\\.\)";
    if (name.substr(0, kDevicePrefix.size()) == kDevicePrefix)
        name.remove_prefix(kDevicePrefix.size());
    return parseComEntryName(name);
}

bool isDirectory(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

// The list and every open ask for the ports, so the warning is given once for each path.
void warnNoComDirectory(const std::string& path)
{
    static std::string warnedFor;
    if (path == warnedFor)
        return;
    warnedFor = path;
    std::fprintf(stderr, "TALVEX_COM_DIR: %s is not a directory; no port is listed or opened\n",
                 path.c_str());
}

// Present unless it is missing, a symlink whose target is missing, or a directory.
bool isUsableNode(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

bool hasEntry(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// An 8250 port slot without a UART behind it reports type 0 (PORT_UNKNOWN).
bool uartBehind(const fs::path& ttyDir)
{
    std::ifstream typeFile(ttyDir / "type");
    long type = 0;
    return typeFile >> type && type != 0;
}

std::vector<ComPort> portsInComDirectory(const std::string& dir)
{
    std::vector<ComPort> ports;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto number = parseComEntryName(name);
        if (!number || !isUsableNode(it->path()))
            continue;
        ports.push_back({*number, dir + "/" + name, name});
    }
    return ports;
}

std::vector<ComPort> portsInSysfs(const ComNamesRoots& roots)
{
    std::vector<ComPort> ports;
    std::error_code ec;
    for (fs::directory_iterator it(roots.sysClassTty, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto number = ComNames::numberForKernelName(name);
        // Without a device link the tty is virtual (consoles, pseudo-terminals).
        if (!number || !hasEntry(it->path() / "device"))
            continue;
        const std::string node = roots.dev + "/" + name;
        const bool present = splitKernelName(name)->family == "ttyS" ? uartBehind(it->path()) : isUsableNode(node);
        if (present)
            ports.push_back({*number, node, name});
    }
    return ports;
}

}  // namespace

ComNames::ComNames(ComNamesRoots roots)
    : roots_(std::move(roots))
{
}

// An injected directory is in force as given (an empty one switches the COM directory off, so
// the sysfs scan runs whatever the environment says). The environment's is in force whenever it
// is set and not empty: a path that is no directory (a typo, a removed folder) pins nothing, so
// the list never silently falls back to other devices than the ones the user meant.
std::optional<std::string> ComNames::comDirectory() const
{
    if (roots_.comDir) {
        if (roots_.comDir->empty())
            return std::nullopt;
        return *roots_.comDir;
    }
    const char* fromEnvironment = std::getenv("TALVEX_COM_DIR");
    if (!fromEnvironment || !*fromEnvironment)
        return std::nullopt;
    if (!isDirectory(fromEnvironment))
        warnNoComDirectory(fromEnvironment);
    return fromEnvironment;
}

std::vector<ComPort> ComNames::presentPorts() const
{
    const auto dir = comDirectory();
    std::vector<ComPort> ports = dir ? portsInComDirectory(*dir) : portsInSysfs(roots_);
    std::sort(ports.begin(), ports.end(), [](const ComPort& a, const ComPort& b) { return a.number < b.number; });
    return ports;
}

std::optional<std::string> ComNames::devicePathFor(const std::string& portName) const
{
    const auto number = numberOfPortName(portName);
    if (!number)
        return std::nullopt;
    for (const ComPort& port : presentPorts()) {
        if (port.number == *number)
            return port.devicePath;
    }
    return std::nullopt;
}

std::optional<std::string> ComNames::pinnedEntryFor(const std::string& portName) const
{
    const auto dir = comDirectory();
    const auto number = numberOfPortName(portName);
    if (!dir || !number)
        return std::nullopt;
    const std::string entry = *dir + "/COM" + std::to_string(*number);
    if (!hasEntry(entry))
        return std::nullopt;
    return entry;
}

std::optional<int> ComNames::numberForKernelName(const std::string& kernelName)
{
    const auto split = splitKernelName(kernelName);
    if (!split || split->index >= kFamilyBlock)
        return std::nullopt;
    for (const SerialFamily& family : kSerialFamilies) {
        if (family.prefix == split->family)
            return family.firstNumber + split->index;
    }
    return std::nullopt;
}

}  // namespace platform
