/*
 * Turns one typed line into a TypedCommand: the first space-delimited word is looked up in a fixed
 * table, and the result is either an action with its reply code, the untouched remainder for the
 * two text replies, or a one-line error that means nothing is to be done. The help text printed by
 * the program is kept here beside the table it describes, so a new word needs an entry in both.
 */
#include "tests/sim/typed_command.h"

#include <algorithm>
#include <array>

namespace sim {

namespace {

// Maps a typed word to its action and reply code; help and quit carry '\0' because they send no
// reply, and the word "bad" sends code 'T'.
struct CommandWord {
    std::string_view word;
    TypedAction action;
    char code;
};

// Matching is exact and case-sensitive, so "b" and "B" are different commands; the array's size
// must equal its entry count.
constexpr std::array<CommandWord, 9> kCommandWords{{
    {"B", TypedAction::Reply, 'B'},
    {"O", TypedAction::Reply, 'O'},
    {"X", TypedAction::Reply, 'X'},
    {"R", TypedAction::Reply, 'R'},
    {"b", TypedAction::TextReply, 'b'},
    {"Y", TypedAction::TextReply, 'Y'},
    {"bad", TypedAction::BadCheckReply, 'T'},
    {"help", TypedAction::Help, '\0'},
    {"quit", TypedAction::Quit, '\0'},
}};

std::string quoted(std::string_view text) { return '"' + std::string(text) + '"'; }

// Only spaces count as blank, not tabs; an empty view is blank too, since the search returns npos.
bool isBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

const char* const kTypedCommandsHelp =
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
    "  quit       end once the console has read what was sent (so do end of input and Ctrl+C)";

TypedCommand parseTypedCommand(std::string_view line)
{
    // An empty line or one of spaces only gives the default TypedCommand: action Nothing, no
    // error.
    const auto wordStart = line.find_first_not_of(' ');
    if (wordStart == std::string_view::npos)
        return {};
    line.remove_prefix(wordStart);
    // With no space after the word, find returns npos and min clamps the end to the line's length,
    // e.g. "quit" gives 4.
    const auto wordEnd = std::min(line.find(' '), line.size());
    const std::string_view word = line.substr(0, wordEnd);
    // Exactly one space is dropped after the word; for "b  hi" the rest is " hi", so the second
    // space stays part of the text.
    const std::string_view rest = line.substr(std::min(wordEnd + 1, line.size()));

    const auto known = std::find_if(kCommandWords.begin(), kCommandWords.end(),
                                    [&](const CommandWord& command) { return command.word == word; });
    if (known == kCommandWords.end())
        return {.error = "unknown command " + quoted(word) + "; help lists the commands"};
    // Text replies keep the rest verbatim, escapes unread, even when it is empty.
    if (known->action == TypedAction::TextReply)
        return {.action = known->action, .code = known->code, .text = std::string(rest)};
    if (!isBlank(rest)) {
        // The rest is not blank here, so a non-space exists; "B  extra" quotes "extra", with any
        // trailing spaces kept.
        const std::string_view words = rest.substr(rest.find_first_not_of(' '));
        return {.error = std::string(word) + " takes no words after it: " + quoted(words)
                    + "; the line is ignored"};
    }
    return {.action = known->action, .code = known->code};
}

}  // namespace sim
