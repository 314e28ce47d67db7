#pragma once
// A pseudo-terminal pair for the simulated device: the device owns the master side, the
// console opens the slave by its path. The slave stays open here as well (raw, never locked),
// so the line does not hang up while the console closes and reopens its end, and so what the
// console has not read yet can be counted.
#include <cstddef>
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
    // Bytes written to the master that no one has read from the slave yet, as far as the
    // slave's input buffer shows them: it holds at most 4095, and what is written beyond that
    // waits in the kernel uncounted until there is room. 0 once closed.
    std::size_t unreadBytes() const;

    // Closes both sides: whoever holds the slave open sees a hang-up.
    void close();

private:
    int master_ = -1;
    int heldSlave_ = -1;
    std::string slavePath_;
};

}  // namespace sim
