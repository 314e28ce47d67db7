/*
 * Tests ComNames, which numbers the Linux serial ttys as COM ports and maps a COM port name back
 * to a device path. The SysfsTree fixture builds a fake class/tty tree and /dev in a temporary
 * directory and passes those roots to ComNames explicitly, so no real device is read. The
 * ComDirectory fixture adds a directory of COM entries, which replaces the sysfs listing when it
 * is passed in or named by TALVEX_COM_DIR. The other tests check the numbering of kernel names and
 * how port names are parsed.
 */
#include "platform/comnames.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::ComNames;
using platform::ComNamesRoots;
using platform::ComPort;

// Holds the fields the tests compare; the defaulted equality lets EXPECT_EQ compare whole vectors
// of them.
struct PortSummary {
    int number;
    std::string devicePath;
    std::string kernelName;
    bool operator==(const PortSummary&) const = default;
};

// Keeps the order presentPorts returned, so the tests also check that ports are sorted by number.
std::vector<PortSummary> summarize(const std::vector<ComPort>& ports)
{
    std::vector<PortSummary> out;
    for (const ComPort& p : ports)
        out.push_back({p.number, p.devicePath, p.kernelName});
    return out;
}

void writeFile(const fs::path& path, const std::string& text)
{
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // ComNames reads it; empty text still creates the file.
    std::ofstream(path) << text;
}

// A sysfs class/tty tree and a /dev beside it. Device nodes are plain files: listing only asks
// whether they exist.
class SysfsTree : public ::testing::Test {
protected:
    // Every path below lives under temp_, so a failed directory stops the test before anything is
    // created elsewhere.
    void SetUp() override { ASSERT_TRUE(temp_.isValid()); }

    fs::path root() const { return temp_.path().toStdString(); }
    fs::path sysClassTty() const { return root() / "sys/class/tty"; }
    fs::path dev() const { return root() / "dev"; }

    // A tty entry; with a device link unless it is virtual, with a type attribute if given.
    void addTty(const std::string& name, bool deviceLink, std::optional<int> type = std::nullopt)
    {
        // A real tty entry gets a `device` symlink to a fake devices directory; virtual ttys such
        // as tty0 or ptmx are made without one.
        const fs::path entry = sysClassTty() / name;
        fs::create_directories(entry);
        if (deviceLink) {
            fs::create_directories(root() / "devices" / name);
            fs::create_directory_symlink(root() / "devices" / name, entry / "device");
        }
        // The type attribute ends in a newline, as sysfs writes it, so the parser must accept the
        // trailing newline.
        if (type)
            writeFile(entry / "type", std::to_string(*type) + "\n");
    }
    void addNode(const std::string& name)
    {
        fs::create_directories(dev());
        writeFile(dev() / name, "");
    }

    // Sysfs only, whatever TALVEX_COM_DIR says in the test's environment.
    ComNames sysfsNames() const { return ComNames(ComNamesRoots{sysClassTty().string(), dev().string(), ""}); }
    // The path a listed sysfs port is expected to report, such as <root>/dev/ttyS4.
    std::string devPath(const std::string& name) const { return (dev() / name).string(); }

    // Removed with its contents when the fixture is destroyed.
    QTemporaryDir temp_;
};

TEST_F(SysfsTree, PlaceholderUartsAreLeftOutAndTheRealOneListed)
{
    // Builds ttyS0 to ttyS31, all with a device link and a node; only ttyS4 has type 4, and the
    // rest have type 0.
    for (int k = 0; k < 32; ++k) {
        addTty("ttyS" + std::to_string(k), true, k == 4 ? 4 : 0);
        addNode("ttyS" + std::to_string(k));
    }
    // No type attribute: nothing says a UART is there.
    fs::remove(sysClassTty() / "ttyS7" / "type");

    // ttyS4 comes out as COM5 because the ttyS block starts at 1 (ttyS0 is 1). Type 0 and a
    // missing type both leave a UART out.
    EXPECT_EQ(summarize(sysfsNames().presentPorts()), (std::vector<PortSummary>{{5, devPath("ttyS4"), "ttyS4"}}));
}

TEST_F(SysfsTree, ListsPresentSerialDevicesInNumberOrder)
{
    // Expected: ttyS1 becomes 2 without a node, ttyUSB0 becomes 33, ttyACM1 becomes 66 (65 + 1)
    // and ttyAMA0 becomes 97. ttyUSB1 has no node, ttyUSB32 falls past its block, the virtual
    // entries have no link and ttyprintk is no serial family, so all of those are left out.
    addTty("ttyACM1", true);
    addNode("ttyACM1");
    addTty("ttyUSB1", true);  // unplugged: the node is gone
    addTty("ttyUSB0", true);
    addNode("ttyUSB0");
    addTty("ttyAMA0", true);
    addNode("ttyAMA0");
    addTty("ttyS1", true, 4);  // a UART counts by its type, not by its node
    addTty("ttyUSB32", true);  // beyond the family's block
    addNode("ttyUSB32");
    for (const char* name : {"tty0", "tty63", "ptmx", "console", "ttyUSB5"}) {
        addTty(name, false);  // virtual: no device link
        addNode(name);
    }
    addTty("ttyprintk", true);  // a device, but not a serial family
    addNode("ttyprintk");

    const ComNames names = sysfsNames();
    // The order is by COM number, not by the order in which the entries were created.
    EXPECT_EQ(summarize(names.presentPorts()), (std::vector<PortSummary>{
                                                   {2, devPath("ttyS1"), "ttyS1"},
                                                   {33, devPath("ttyUSB0"), "ttyUSB0"},
                                                   {66, devPath("ttyACM1"), "ttyACM1"},
                                                   {97, devPath("ttyAMA0"), "ttyAMA0"},
                                               }));
    // The \\.\COMn form maps back to the node. COM34 would be ttyUSB1, which is not present, so it
    // gives nothing.
    EXPECT_EQ(names.devicePathFor(R"(\\.\COM33)"), devPath("ttyUSB0"));
    EXPECT_EQ(names.devicePathFor(R"(\\.\COM34)"), std::nullopt);
}

TEST(ComNumbering, FixedNumberPerKernelName)
{
    // Each family owns 32 numbers in a fixed order: ttyS is 1 to 32, ttyUSB 33 to 64, ttyACM 65 to
    // 96, and so on, up to ttyTHS31 at 416. Rejected cases: an index past 31, no index, a leading
    // zero, wrong case, trailing characters and an index that overflows int.
    const std::vector<std::pair<std::string, std::optional<int>>> table = {
        {"ttyS0", 1},       {"ttyS31", 32},     {"ttyUSB0", 33},    {"ttyUSB31", 64},  {"ttyACM0", 65},
        {"ttyACM31", 96},   {"ttyAMA0", 97},    {"ttyXRUSB0", 129}, {"rfcomm0", 161},  {"ttyGS0", 193},
        {"ttySC0", 225},    {"ttyMAX0", 257},   {"ttyO0", 289},     {"ttyHS0", 321},   {"ttymxc0", 353},
        {"ttyTHS31", 416},  {"ttyS32", {}},     {"ttyUSB99", {}},   {"tty0", {}},      {"tty63", {}},
        {"ttyS", {}},       {"ttyS01", {}},     {"ptmx", {}},       {"console", {}},   {"", {}},
        {"ttyUSB0x", {}},   {"ttyusb0", {}},    {"ttyS2147483648", {}},
    };
    // The name is streamed into each failure, so a failing row identifies itself.
    for (const auto& [name, number] : table)
        EXPECT_EQ(ComNames::numberForKernelName(name), number) << name;
}

// Restores TALVEX_COM_DIR as the test found it.
class ComDirEnvironment {
public:
    // Captures the value, or its absence, before any test changes it.
    ComDirEnvironment()
    {
        if (const char* value = std::getenv("TALVEX_COM_DIR"))
            saved_ = value;
    }
    // Puts the variable back exactly, unsetting it if it was absent, so later tests see the
    // process environment unchanged.
    ~ComDirEnvironment()
    {
        if (saved_)
            setenv("TALVEX_COM_DIR", saved_->c_str(), 1);
        else
            unsetenv("TALVEX_COM_DIR");
    }
    void set(const std::string& value) { setenv("TALVEX_COM_DIR", value.c_str(), 1); }

private:
    std::optional<std::string> saved_;
};

// Adds a present ttyUSB0 to sysfs, so a test can tell whether the COM directory replaced the
// system's ports. The COM directory holds valid links, a dangling link, a plain file, a directory
// and names that must not parse.
class ComDirectory : public SysfsTree {
protected:
    void SetUp() override
    {
        SysfsTree::SetUp();
        addTty("ttyUSB0", true);
        addNode("ttyUSB0");
        addNode("pts3");
        addNode("pts4");
        fs::create_directories(comDir());
        fs::create_symlink(dev() / "pts3", comDir() / "COM3");
        fs::create_symlink(dev() / "pts4", comDir() / "COM12");
        fs::create_symlink(dev() / "gone", comDir() / "COM5");  // dangling
        writeFile(comDir() / "COM7", "");                       // a node itself
        fs::create_directories(comDir() / "COM9");
        for (const char* other : {"README", "COM", "COMx", "COM07", "COM0", "COM-2", "com4"})
            writeFile(comDir() / other, "");
    }

    fs::path comDir() const { return root() / "com"; }
    std::string comPath(const std::string& name) const { return (comDir() / name).string(); }
    ComNames namesWithComDir() const
    {
        return ComNames(ComNamesRoots{sysClassTty().string(), dev().string(), comDir().string()});
    }
};

// Only COM3, COM7 and COM12 are listed. Each path is the entry in the COM directory, not its link
// target, and each kernel name is the entry's own name. COM12 sorts after COM7 by number. The
// sysfs ttyUSB0 does not appear.
TEST_F(ComDirectory, PortsAreExactlyItsComEntries)
{
    EXPECT_EQ(summarize(namesWithComDir().presentPorts()), (std::vector<PortSummary>{
                                                               {3, comPath("COM3"), "COM3"},
                                                               {7, comPath("COM7"), "COM7"},
                                                               {12, comPath("COM12"), "COM12"},
                                                           }));
}

TEST_F(ComDirectory, EnvironmentPinsThePortsUnlessUnsetOrEmpty)
{
    ComDirEnvironment environment;
    // std::nullopt as the COM directory makes ComNames consult TALVEX_COM_DIR, whereas the empty
    // string in sysfsNames ignores it.
    const ComNames fromEnvironment(ComNamesRoots{sysClassTty().string(), dev().string(), std::nullopt});
    const std::vector<PortSummary> systemPorts{{33, devPath("ttyUSB0"), "ttyUSB0"}};
    const std::vector<PortSummary> pinned{
        {3, comPath("COM3"), "COM3"}, {7, comPath("COM7"), "COM7"}, {12, comPath("COM12"), "COM12"}};
    const std::string missing = comPath("missing");
    const std::string aFile = comPath("COM7");
    const std::string warning = " is not a directory; no port is listed or opened\n";
    const struct {
        std::optional<std::string> value;
        std::vector<PortSummary> ports;
        std::string stderrText;  // what the first look at the ports writes; repeating it writes nothing
    } cases[] = {
        {std::nullopt, systemPorts, ""},
        {"", systemPorts, ""},
        {comDir().string(), pinned, ""},
        // A typo or a file pins nothing, never the system's ports.
        {missing, {}, "TALVEX_COM_DIR: " + missing + warning},
        {aFile, {}, "TALVEX_COM_DIR: " + aFile + warning},
    };
    for (const auto& c : cases) {
        const std::string label = c.value.value_or("(unset)");
        if (c.value)
            environment.set(*c.value);
        else
            unsetenv("TALVEX_COM_DIR");
        // Captures across both listings and the lookup, so the warning must be written once only,
        // on the first look.
        testing::internal::CaptureStderr();
        const auto ports = summarize(fromEnvironment.presentPorts());
        const bool opens = fromEnvironment.devicePathFor(R"(\\.\COM7)").has_value();
        fromEnvironment.presentPorts();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText) << label;
        EXPECT_EQ(ports, c.ports) << label;
        // COM7 opens only when the directory really is pinned; a bad value leaves nothing to open.
        EXPECT_EQ(opens, c.value == comDir().string()) << label;
    }
    // An injected empty directory switches the environment's off.
    environment.set(missing);
    // The explicit empty COM directory still gives the system's ports while the environment names
    // a missing directory.
    EXPECT_EQ(summarize(sysfsNames().presentPorts()), systemPorts);
}

TEST_F(ComDirectory, DevicePathForTheNamesTheConsoleBuilds)
{
    const ComNames names = namesWithComDir();
    // Both \\.\COM7 and bare COM7 resolve. Every other row is refused: dangling links, directories
    // and unlisted numbers, as well as any spelling that differs in sign, zero padding, spacing,
    // case, prefix or backslashes, an overflowing number and empty input.
    const std::vector<std::pair<std::string, std::optional<std::string>>> table = {
        {R"(\\.\COM7)", comPath("COM7")},
        {"COM7", comPath("COM7")},
        {R"(\\.\COM12)", comPath("COM12")},
        {R"(\\.\COM5)", {}},  // dangling link
        {R"(\\.\COM9)", {}},  // a directory
        {R"(\\.\COM8)", {}},
        {R"(\\.\COM-1)", {}},
        {R"(\\.\COM)", {}},
        {R"(\\.\COM07)", {}},
        {R"(\\.\COM+7)", {}},
        {R"(\\.\COM7 )", {}},
        {R"(\\.\com7)", {}},
        {R"(\\?\COM7)", {}},
        {R"(\\.\\COM7)", {}},
        {R"(\\.\COM99999999999)", {}},
        {"", {}},
        {"garbage", {}},
    };
    for (const auto& [portName, path] : table)
        EXPECT_EQ(names.devicePathFor(portName), path) << portName;
}

}  // namespace
