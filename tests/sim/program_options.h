#pragma once
// The simulator's command line: --dir DIR, --port N, --pace and --help; an option given twice
// counts as given last.
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace sim {

struct ProgramOptions {
    std::optional<std::filesystem::path> dir{};
    int port = 7;
    bool pace = false;
    bool help = false;
};

struct ParsedProgramOptions {
    ProgramOptions options{};
    // What is wrong with the command line, in one line: the options are not to be used.
    std::optional<std::string> error{};
};

// The arguments after the program's name.
ParsedProgramOptions parseProgramOptions(std::span<const std::string> arguments);

// The options, a line each.
std::string programUsage();

}  // namespace sim
