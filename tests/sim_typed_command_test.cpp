// Lines typed to the simulator: the command each names, and one line for a line in error, with
// nothing to be done.
#include "tests/sim/typed_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sim::TypedAction;

TEST(SimTypedCommand, NamesTheCommand)
{
    struct Case {
        std::string line;
        TypedAction action;
        char code;
        std::string text;
    };
    const std::vector<Case> cases{
        {"", TypedAction::Nothing, '\0', ""},
        {"   ", TypedAction::Nothing, '\0', ""},
        {"B", TypedAction::Reply, 'B', ""},
        {"O", TypedAction::Reply, 'O', ""},
        {"X", TypedAction::Reply, 'X', ""},
        {"R", TypedAction::Reply, 'R', ""},
        {"bad", TypedAction::BadCheckReply, 'T', ""},
        {"help", TypedAction::Help, '\0', ""},
        {"quit", TypedAction::Quit, '\0', ""},
        // Spaces around a word are no words.
        {"  B  ", TypedAction::Reply, 'B', ""},
        // The text is all after the one space behind b or Y, as typed.
        {"b hello world", TypedAction::TextReply, 'b', "hello world"},
        {"Y  two spaces ", TypedAction::TextReply, 'Y', " two spaces "},
        {"b \\x41\\r", TypedAction::TextReply, 'b', "\\x41\\r"},
        {"b", TypedAction::TextReply, 'b', ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto command = sim::parseTypedCommand(c.line);
        EXPECT_EQ(command.error, std::nullopt);
        EXPECT_EQ(command.action, c.action);
        EXPECT_EQ(command.code, c.code);
        EXPECT_EQ(command.text, c.text);
    }
}

TEST(SimTypedCommand, ALineInErrorIsOneLineAndDoesNothing)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"bx", R"(unknown command "bx"; help lists the commands)"},
        {"Bogus", R"(unknown command "Bogus"; help lists the commands)"},
        // Commands are told apart by case.
        {"QUIT", R"(unknown command "QUIT"; help lists the commands)"},
        {"y text", R"(unknown command "y"; help lists the commands)"},
        {"B extra", R"(B takes no words after it: "extra"; the line is ignored)"},
        {"bad  two words", R"(bad takes no words after it: "two words"; the line is ignored)"},
        {"quit now", R"(quit takes no words after it: "now"; the line is ignored)"},
        {"help me", R"(help takes no words after it: "me"; the line is ignored)"},
    };
    for (const auto& [line, error] : cases) {
        SCOPED_TRACE(line);
        const auto command = sim::parseTypedCommand(line);
        EXPECT_EQ(command.error, error);
        EXPECT_EQ(command.action, TypedAction::Nothing);
    }
}

}  // namespace
