#pragma once
// A pseudo-terminal pair for the simulated device: the device owns the master side, the
// console opens the slave by its path. The slave stays open here as well (raw, never locked),
// so the line does not hang up while the console closes and reopens its end.
#include <string>

namespace sim {

class PseudoTerminal {
public:
    // Throws std::system_error when the pair cannot be made.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Non-blocking, close-on-exec; -1 once closed.
    int masterFd() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }

    // Closes both sides: whoever holds the slave open sees a hang-up.
    void close();

private:
    int master_ = -1;
    int heldSlave_ = -1;
    std::string slavePath_;
};

}  // namespace sim
