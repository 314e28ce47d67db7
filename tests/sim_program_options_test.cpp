// The simulator's command line: what each option sets, and one line saying what is wrong with a
// bad one.
#include "tests/sim/program_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

TEST(SimProgramOptions, TakesEachOption)
{
    EXPECT_EQ(sim::parseProgramOptions({}).options.port, 7);

    const auto parsed = sim::parseProgramOptions(Arguments{"--dir", "/tmp/d", "--port", "1", "--pace"});
    ASSERT_EQ(parsed.error, std::nullopt);
    EXPECT_EQ(parsed.options.dir, "/tmp/d");
    EXPECT_EQ(parsed.options.port, 1);
    EXPECT_TRUE(parsed.options.pace);
    EXPECT_FALSE(parsed.options.help);

    // A value that looks like an option is still the value; an option given again counts last.
    const auto again = sim::parseProgramOptions(Arguments{"--dir", "--help", "--port", "255", "--port", "33"});
    ASSERT_EQ(again.error, std::nullopt);
    EXPECT_EQ(again.options.dir, "--help");
    EXPECT_EQ(again.options.port, 33);
    EXPECT_FALSE(again.options.help);

    EXPECT_TRUE(sim::parseProgramOptions(Arguments{"--help"}).options.help);
}

TEST(SimProgramOptions, ABadOptionSaysWhatIsWrong)
{
    const std::vector<std::pair<Arguments, std::string>> cases{
        {{"--port", "0"}, R"(--port takes a COM number from 1 to 255, not "0")"},
        {{"--port", "256"}, R"(--port takes a COM number from 1 to 255, not "256")"},
        {{"--port", "abc"}, R"(--port takes a COM number from 1 to 255, not "abc")"},
        {{"--port", "7x"}, R"(--port takes a COM number from 1 to 255, not "7x")"},
        {{"--port", "-7"}, R"(--port takes a COM number from 1 to 255, not "-7")"},
        {{"--port", " 7"}, R"(--port takes a COM number from 1 to 255, not " 7")"},
        {{"--port", ""}, R"(--port takes a COM number from 1 to 255, not "")"},
        {{"--port", "4294967303"}, R"(--port takes a COM number from 1 to 255, not "4294967303")"},
        {{"--port"}, "--port needs a COM number from 1 to 255"},
        {{"--pace", "--dir"}, "--dir needs a directory"},
        {{"--prot", "7"}, R"(unknown option "--prot")"},
        {{"-h"}, R"(unknown option "-h")"},
        {{"7"}, R"(unexpected argument "7"; every value follows its option)"},
        // The first fault is the one reported, even before --help.
        {{"--port", "0", "--help"}, R"(--port takes a COM number from 1 to 255, not "0")"},
    };
    for (const auto& [arguments, error] : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        EXPECT_EQ(sim::parseProgramOptions(arguments).error, error);
    }
}

}  // namespace
