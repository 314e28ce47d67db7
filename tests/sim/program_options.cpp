/*
 * Turns the arguments after the program's name into ProgramOptions, stopping at the first problem
 * with a one-line message. --help and --pace are flags, while --dir and --port take the argument
 * after them. The port range wording is shared by the usage and the errors so they always agree.
 */
#include "tests/sim/program_options.h"

#include <charconv>

namespace sim {

namespace {

constexpr int kFirstPort = 1;
constexpr int kLastPort = 255;
// What --port takes, as the usage and the errors say it.
const std::string kPortRange =
    "a COM number from " + std::to_string(kFirstPort) + " to " + std::to_string(kLastPort);

std::string quoted(const std::string& text) { return '"' + text + '"'; }

// The COM number the text gives, digits only.
std::optional<int> portNumber(const std::string& text)
{
    // from_chars takes a leading minus, so "-3" parses and is then refused by the range; "07"
    // gives 7, and "7x" or an overflowing number fails.
    int port = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, port);
    if (error != std::errc() || stop != end || port < kFirstPort || port > kLastPort)
        return std::nullopt;
    return port;
}

}  // namespace

std::string programUsage()
{
    return "Usage: talvex-sim [--dir DIR] [--port N] [--pace] [--help]\n"
           "  --dir DIR   directory for the COM<N> link (default: a new temporary directory)\n"
           "  --port N    " + kPortRange + " (default: 7)\n"
           "  --pace      send at 4800 baud (2.08 ms a byte) instead of at once\n"
           "  --help      this text and the commands, then end\n";
}

ParsedProgramOptions parseProgramOptions(std::span<const std::string> arguments)
{
    ProgramOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // The next argument is taken as the value whatever it looks like, so "--dir --pace" makes
        // "--pace" the directory.
        const std::string* value = i + 1 < arguments.size() ? &arguments[i + 1] : nullptr;
        if (option == "--help") {
            // --help does not end the loop: a later bad argument still reports an error.
            options.help = true;
        } else if (option == "--pace") {
            options.pace = true;
        } else if (option == "--dir") {
            if (!value)
                return {.error = "--dir needs a directory"};
            options.dir = *value;
            // Skips the value just used so it is not read as an option.
            ++i;
        } else if (option == "--port") {
            if (!value)
                return {.error = "--port needs " + kPortRange};
            const auto port = portNumber(*value);
            if (!port)
                return {.error = "--port takes " + kPortRange + ", not " + quoted(*value)};
            options.port = *port;
            ++i;
        } else if (option.starts_with('-')) {
            return {.error = "unknown option " + quoted(option)};
        } else {
            return {.error = "unexpected argument " + quoted(option) + "; every value follows its option"};
        }
    }
    // An option given again has overwritten the earlier one, so the last one counts.
    return {.options = options};
}

}  // namespace sim
