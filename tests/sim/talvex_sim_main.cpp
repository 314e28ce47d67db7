// talvex-sim: a simulated device on a COM port, so the console can be tried without one.
// Commands come from standard input, one a line; every frame the device receives is printed.
#include "tests/sim/device_simulator.h"
#include "tests/sim/device_text_input.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include <pthread.h>

namespace {

constexpr const char* kUsage =
    "Usage: talvex-sim [--dir DIR] [--port N] [--pace] [--help]\n"
    "  --dir DIR   directory for the COM<N> link (default: a new temporary directory)\n"
    "  --port N    the COM number (default: 7)\n"
    "  --pace      send at 4800 baud (2.08 ms a byte) instead of at once\n"
    "  --help      this text and the commands, then end\n";

constexpr const char* kCommands =
    "Commands, one a line:\n"
    "  B          announce programming mode\n"
    "  O          leave programming mode\n"
    "  X          tell the console to close the port\n"
    "  R          ask for the last frame again\n"
    "  b TEXT     show TEXT in the console\n"
    "  Y TEXT     show TEXT after the console answers with command s\n"
    "             TEXT: UTF-8, sent in Windows-1251 (0x1A for a character it lacks), with the\n"
    "             escapes \\r (CR), \\n (LF), \\\\ (a backslash) and \\xNN (the byte NN, 2 hex\n"
    "             digits); a malformed escape is reported and nothing sent. A reply holds 61\n"
    "             bytes of text: a longer one is sent cut to 61 and the part dropped is shown\n"
    "  bad        a T reply with a bad check value\n"
    "  help       this list\n"
    "  quit       end (also end of input or Ctrl+C)";

struct Arguments {
    std::optional<std::filesystem::path> dir;
    int port = 7;
    bool pace = false;
    bool help = false;
};

std::optional<Arguments> parseArguments(int argc, char** argv)
{
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--help") {
            arguments.help = true;
        } else if (option == "--pace") {
            arguments.pace = true;
        } else if (option == "--dir" && hasValue) {
            arguments.dir = argv[++i];
        } else if (option == "--port" && hasValue) {
            char* end = nullptr;
            const long port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 1 || port > 255)
                return std::nullopt;
            arguments.port = static_cast<int>(port);
        } else {
            return std::nullopt;
        }
    }
    return arguments;
}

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
    const std::string word = line.substr(0, line.find(' '));
    const std::string text = line.size() > 2 ? line.substr(2) : std::string();
    if (word == "quit")
        return false;
    if (word == "B")
        device.announceProgrammingMode();
    else if (word == "O" || word == "X" || word == "R")
        device.sendReply(word[0]);
    else if (word == "b" || word == "Y")
        sendTypedText(device, word[0], text);
    else if (word == "bad")
        device.sendBadCheckReply('T');
    else if (!word.empty())
        printLine(kCommands);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto arguments = parseArguments(argc, argv);
    if (!arguments) {
        std::cerr << kUsage;
        return 2;
    }
    if (arguments->help) {
        std::cout << kUsage << '\n' << kCommands << std::endl;
        return 0;
    }

    // Ctrl+C and SIGTERM must reach the main thread, whose read then fails and lets the
    // simulator remove its link on the way out; the simulator's threads inherit the block.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::filesystem::path dir;
    bool ownDir = false;
    if (arguments->dir) {
        dir = *arguments->dir;
    } else {
        std::string pattern = (std::filesystem::temp_directory_path() / "talvex-sim-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        dir = pattern;
        ownDir = true;
    }

    int status = 0;
    try {
        sim::DeviceSimulator device(sim::SimulatorOptions{.pace = arguments->pace});
        device.linkAs(dir, arguments->port);
        device.setFrameListener([](const sim::ReceivedFrame& frame) { printLine(describe(frame)); });

        struct sigaction onStop {};
        onStop.sa_handler = [](int) {};
        sigaction(SIGINT, &onStop, nullptr);
        sigaction(SIGTERM, &onStop, nullptr);
        pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);

        printLine("Simulated device on COM" + std::to_string(arguments->port) + " ("
                  + device.slavePath() + ").");
        printLine("Start the console with: TALVEX_COM_DIR=" + dir.string()
                  + " ./build/talvex-tool");
        printLine(kCommands);
        std::string line;
        while (std::getline(std::cin, line) && runCommand(device, line)) {
        }
        // What the last commands queued still goes out (commands piped in end at once), unless
        // the line has stopped taking bytes.
        device.waitUntilSent(std::chrono::seconds(2));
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
