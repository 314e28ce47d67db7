#pragma once
// Where "COMn" meets a device node. The serial open and the device registry both ask here, so
// the port list and the open always agree on numbers.
//
// With TALVEX_COM_DIR set, the ports are exactly its entries COM<n> (symlinks to device nodes, or
// nodes); set to a path that is no directory, it pins nothing. Otherwise every present serial
// device under sysfs gets a fixed number by its kernel name: ttyS<k> -> COM<k+1>, ttyUSB<k> ->
// COM<k+33>, ttyACM<k> -> COM<k+65>, and the other serial families after that in a fixed order
// (see comnames.cpp).
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ComPort {
    int number = 0;            // n of COMn
    std::string devicePath;    // the node to open: /dev/ttyUSB0, or $TALVEX_COM_DIR/COM7
    std::string kernelName;    // ttyUSB0; for TALVEX_COM_DIR entries the entry name (COM7)
};

struct ComNamesRoots {
    std::string sysClassTty = "/sys/class/tty";
    std::string dev = "/dev";
    // Empty: read TALVEX_COM_DIR from the environment.
    std::optional<std::string> comDir;
};

class ComNames {
public:
    explicit ComNames(ComNamesRoots roots = {});

    // The present ports, ascending by number. Never opens a device.
    std::vector<ComPort> presentPorts() const;

    // The device node for a port name as the console builds it ("\\.\COM7", also plain "COM7");
    // nothing when the name names no present port.
    std::optional<std::string> devicePathFor(const std::string& portName) const;

    // The COM directory's entry for a port name, whatever it leads to (a link whose device is
    // unplugged included); nothing without a COM directory or without such an entry. Says why a
    // pinned port is missing from the list.
    std::optional<std::string> pinnedEntryFor(const std::string& portName) const;

    // The fixed number of a kernel tty name (ttyS0 -> 1, ttyUSB0 -> 33); nothing when the
    // family is not a serial family.
    static std::optional<int> numberForKernelName(const std::string& kernelName);

    const ComNamesRoots& roots() const { return roots_; }
    // The COM directory in force: the injected one, else TALVEX_COM_DIR; nothing when neither
    // (the ports are then the system's). TALVEX_COM_DIR naming no directory is still in force,
    // with no port in it, and warned about once on standard error.
    std::optional<std::string> comDirectory() const;

private:
    ComNamesRoots roots_;
};

}  // namespace platform
