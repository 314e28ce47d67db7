#pragma once
// Which running simulator serves the line a COM link points at. A simulator serves a line by
// holding the master side of its pseudo-terminal: the kernel names the slave of each /dev/ptmx
// descriptor in the descriptor's /proc/<pid>/fdinfo entry ("tty-index: N" for /dev/pts/N), and
// /proc/<pid>/comm names the program. Nothing is left behind to clean up: a simulator that was
// killed holds no descriptor, and a line number the kernel has given to another program's
// terminal since is not served by a simulator.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace sim {

struct LineServer {
    pid_t pid;
    std::string line;  // /dev/pts/N
};

// The talvex-sim process that holds the master of the pseudo-terminal the
// link points at; nothing when the link is missing, points elsewhere or its line is served by
// no simulator. Processes whose descriptors this user may not see are not found.
std::optional<LineServer> simulatorServing(const std::filesystem::path& link);

}  // namespace sim
