// talvex-sim: a simulated device on a COM port, so the console can be tried without one.
// Commands come from standard input, one a line; every frame the device receives is printed.
#include "tests/sim/device_simulator.h"
#include "tests/sim/device_text_input.h"
#include "tests/sim/line_server.h"
#include "tests/sim/program_options.h"
#include "tests/sim/typed_command.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <pthread.h>

namespace {

// The longest the end waits with nothing moving on the line.
constexpr std::chrono::seconds kStallBound{2};

// Ctrl+C and SIGTERM received so far.
std::atomic<int> stopSignals{0};
static_assert(std::atomic<int>::is_always_lock_free);

std::mutex outputMutex;

void printLine(const std::string& line)
{
    std::lock_guard lock(outputMutex);
    std::cout << line << std::endl;
}

std::string describe(const sim::ReceivedFrame& frame)
{
    return std::string("<- ") + frame.command() + "  Param " + std::to_string(frame.param())
        + "  Len " + std::to_string(frame.length());
}

// Sends a typed device text as a reply with the given code, or says why it cannot.
void sendTypedText(sim::DeviceSimulator& device, char code, const std::string& typed)
{
    const auto input = sim::parseDeviceTextInput(typed);
    const std::string command(1, code);
    if (input.error) {
        printLine(command + ": " + *input.error + "; nothing sent");
        return;
    }
    if (input.cutNotice)
        printLine(command + ": " + *input.cutNotice);
    device.sendReply(code, input.bytes);
}

// Runs one command line; false when the user asked to quit.
bool runCommand(sim::DeviceSimulator& device, const std::string& line)
{
    const auto command = sim::parseTypedCommand(line);
    if (command.error) {
        printLine(*command.error);
        return true;
    }
    switch (command.action) {
    case sim::TypedAction::Nothing:
        break;
    case sim::TypedAction::Quit:
        return false;
    case sim::TypedAction::Help:
        printLine(sim::kTypedCommandsHelp);
        break;
    case sim::TypedAction::Reply:
        device.sendReply(command.code);
        break;
    case sim::TypedAction::TextReply:
        sendTypedText(device, command.code, command.text);
        break;
    case sim::TypedAction::BadCheckReply:
        device.sendBadCheckReply(command.code);
        break;
    }
    return true;
}

// Ends once the console has read what the commands produced. The stop signal that ended the
// input does not cut this short; one more does.
void deliverTheRest(const sim::DeviceSimulator& device)
{
    const int signalsBefore = std::min(stopSignals.load(), 1);
    const auto delivery = device.waitUntilDelivered(kStallBound, [&] { return stopSignals > signalsBefore; });
    if (delivery.unreadBytes == 0)
        return;
    const std::string why = delivery.end == sim::DeliveryEnd::Stalled
        ? "nothing moved on the line for " + std::to_string(kStallBound.count()) + " s"
        : "stopped";
    std::cerr << "talvex-sim: " << why << "; ending with " << delivery.unreadBytes
              << " bytes the console has not read\n";
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = sim::parseProgramOptions(arguments);
    if (parsed.error) {
        std::cerr << "talvex-sim: " << *parsed.error << '\n' << sim::programUsage();
        return 2;
    }
    const sim::ProgramOptions& options = parsed.options;
    if (options.help) {
        std::cout << sim::programUsage() << '\n' << sim::kTypedCommandsHelp << std::endl;
        return 0;
    }

    // Ctrl+C and SIGTERM must reach the main thread, whose read then fails and lets the
    // simulator deliver what is left and remove its link on the way out; the simulator's threads
    // inherit the block.
    sigset_t stopSignalSet;
    sigemptyset(&stopSignalSet);
    sigaddset(&stopSignalSet, SIGINT);
    sigaddset(&stopSignalSet, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignalSet, nullptr);

    std::filesystem::path dir;
    bool ownDir = false;
    if (options.dir) {
        dir = *options.dir;
    } else {
        std::string pattern = (std::filesystem::temp_directory_path() / "talvex-sim-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        dir = pattern;
        ownDir = true;
    }

    const std::string portName = "COM" + std::to_string(options.port);
    if (const auto server = sim::simulatorServing(sim::DeviceSimulator::linkPath(dir, options.port))) {
        std::cerr << "talvex-sim: " << portName << " in " << dir.string() << " is " << server->line
                  << ", which talvex-sim pid " << server->pid
                  << " serves; end that one first, or pick another --port or --dir\n";
        return 1;
    }

    int status = 0;
    try {
        sim::DeviceSimulator device(sim::SimulatorOptions{.pace = options.pace});
        device.linkAs(dir, options.port);
        device.setFrameListener([](const sim::ReceivedFrame& frame) { printLine(describe(frame)); });

        struct sigaction onStop {};
        onStop.sa_handler = [](int) { ++stopSignals; };
        sigaction(SIGINT, &onStop, nullptr);
        sigaction(SIGTERM, &onStop, nullptr);
        pthread_sigmask(SIG_UNBLOCK, &stopSignalSet, nullptr);

        printLine("Simulated device on " + portName + " (" + device.slavePath() + ").");
        printLine("Start the console with: TALVEX_COM_DIR=" + dir.string()
                  + " ./build/talvex-tool");
        printLine(sim::kTypedCommandsHelp);
        std::string line;
        while (stopSignals == 0 && std::getline(std::cin, line) && runCommand(device, line)) {
        }
        deliverTheRest(device);
    } catch (const std::exception& error) {
        std::cerr << "talvex-sim: " << error.what() << '\n';
        status = 1;
    }
    if (ownDir) {
        std::error_code ignored;
        std::filesystem::remove(dir, ignored);
    }
    return status;
}
