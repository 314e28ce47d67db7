#pragma once
// A line typed to the simulator: a command word, and after `b` or `Y` and one space the text to
// send. A blank line does nothing.
#include <optional>
#include <string>
#include <string_view>

namespace sim {

enum class TypedAction {
    Nothing,
    Quit,
    Help,
    Reply,          // a reply with no data: B, O, X, R
    TextReply,      // a reply with the typed text: b, Y
    BadCheckReply,  // a T reply with a wrong check value: bad
};

struct TypedCommand {
    TypedAction action = TypedAction::Nothing;
    // The reply's code, for the replies.
    char code = '\0';
    // For a text reply: the text as typed, its escapes not yet read.
    std::string text{};
    // What is wrong with the line, in one line: nothing is to be done.
    std::optional<std::string> error{};
};

TypedCommand parseTypedCommand(std::string_view line);

// The commands and what each does, a line or more each.
extern const char* const kTypedCommandsHelp;

}  // namespace sim
