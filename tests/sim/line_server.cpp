/*
 * Finds the simulator process behind a COM link. The link's target must read /dev/pts/N; then each
 * numeric entry under /proc is checked first for a comm name equal to the program's name and then
 * for an fdinfo entry whose tty-index is N. The first process passing both wins. Directory errors
 * end a scan with no match rather than throwing.
 */
#include "tests/sim/line_server.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>

namespace sim {

namespace {

constexpr std::string_view kProgramName = "talvex-sim";
constexpr std::string_view kPtsDirectory = "/dev/pts/";
constexpr std::string_view kTtyIndexKey = "tty-index:";

// The whole of a decimal number, or nothing.
template <typename Number>
std::optional<Number> decimal(std::string_view text)
{
    // The parse must use the whole text: "12a", "" and " 12" all give nothing, as does a value too
    // large for Number.
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool runsTheSimulator(const std::filesystem::path& process)
{
    std::string name = fileText(process / "comm");
    // comm ends with a newline, which must go before the exact comparison.
    if (name.ends_with('\n'))
        name.pop_back();
    return name == kProgramName;
}

bool holdsMasterOf(const std::filesystem::path& process, unsigned ptsIndex)
{
    std::error_code error;
    // With the error_code form, a process that exits or hides its descriptors mid-scan ends the
    // loop quietly and yields false.
    for (std::filesystem::directory_iterator descriptor(process / "fdinfo", error), end; !error && descriptor != end;
         descriptor.increment(error)) {
        std::istringstream fields(fileText(descriptor->path()));
        for (std::string line; std::getline(fields, line);) {
            if (!line.starts_with(kTtyIndexKey))
                continue;
            const std::string_view value = std::string_view(line).substr(kTtyIndexKey.size());
            // The number follows the key after blanks, e.g. "tty-index:\t3" gives 3; an all-blank
            // value leaves an empty view, which parses to nothing.
            const auto index = decimal<unsigned>(value.substr(std::min(value.find_first_not_of(" \t"), value.size())));
            // An unparsed index is nullopt and never equals ptsIndex.
            if (index == ptsIndex)
                return true;
        }
    }
    return false;
}

}  // namespace

std::optional<LineServer> simulatorServing(const std::filesystem::path& link)
{
    std::error_code error;
    // A failed read leaves error set, and a target outside /dev/pts/ (a relative path or another
    // device) is not a simulator's line.
    const std::string line = std::filesystem::read_symlink(link, error).string();
    if (error || !line.starts_with(kPtsDirectory))
        return std::nullopt;
    const auto ptsIndex = decimal<unsigned>(std::string_view(line).substr(kPtsDirectory.size()));
    if (!ptsIndex)
        return std::nullopt;

    // Processes come and go while the list is read: one that has gone is simply not found.
    for (std::filesystem::directory_iterator process("/proc", error), end; !error && process != end;
         process.increment(error)) {
        // Entries such as "self" are not numbers and are skipped before any file is read.
        const auto pid = decimal<pid_t>(process->path().filename().string());
        if (pid && runsTheSimulator(process->path()) && holdsMasterOf(process->path(), *ptsIndex))
            return LineServer{*pid, line};
    }
    return std::nullopt;
}

}  // namespace sim
