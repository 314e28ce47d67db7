#pragma once
// A device text as the simulator's user types it (the TEXT of `b TEXT` or `Y TEXT`): UTF-8 sent
// as Windows-1251, with the escapes \r (CR), \n (LF), \\ (a backslash) and \xNN (the raw byte
// NN, two hex digits of either case), made into the data bytes of a text reply.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct DeviceTextInput {
    // The reply's data bytes, at most kMaxTextBytes; empty when there is an error.
    std::vector<std::uint8_t> bytes{};
    // A malformed escape and the character it starts at: nothing is to be sent.
    std::optional<std::string> error{};
    // Set when the text came to more than kMaxTextBytes: where it was cut and the part dropped,
    // as typed.
    std::optional<std::string> cutNotice{};
};

// Positions in the messages count characters of the typed text from 1.
DeviceTextInput parseDeviceTextInput(std::string_view typed);

}  // namespace sim
