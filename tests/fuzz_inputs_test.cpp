// The fuzz target's committed inputs, run through the same driver in the suite: the seed corpus
// and every input that once crashed the console or failed a check.
#include "tests/fuzz/console_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct NamedInput {
    std::string name;
    Bytes bytes;
};

std::vector<NamedInput> inputsIn(const std::string& folder)
{
    std::vector<NamedInput> inputs;
    for (const auto& entry : fs::directory_iterator(fs::path(TALVEX_FUZZ_INPUTS) / folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.push_back({entry.path().filename().string(), Bytes(std::istreambuf_iterator<char>(in), {})});
    }
    std::sort(inputs.begin(), inputs.end(), [](const NamedInput& a, const NamedInput& b) { return a.name < b.name; });
    return inputs;
}

void expectEveryCheckHolds(const std::string& folder)
{
    const std::vector<NamedInput> inputs = inputsIn(folder);
    ASSERT_FALSE(inputs.empty());
    fuzz::ConsoleDriver driver;
    for (const NamedInput& input : inputs) {
        SCOPED_TRACE(folder + "/" + input.name);
        for (const std::string& violation : driver.run(input.bytes).violations)
            ADD_FAILURE() << violation;
    }
}

TEST(FuzzInputs, SeedCorpusPassesEveryCheck)
{
    expectEveryCheckHolds("corpus");
}

TEST(FuzzInputs, InputsThatOnceFailedPassEveryCheck)
{
    expectEveryCheckHolds("regressions");
}

// The driver keeps one window for every input: what an input does must not depend on the inputs
// run before it, or a crash found by the fuzzer could not be run again on its own.
TEST(FuzzInputs, AnInputRunsAlikeOnAFreshWindowAndAfterOthers)
{
    const std::vector<NamedInput> inputs = inputsIn("corpus");
    fuzz::ConsoleDriver reused;
    for (const NamedInput& input : inputs)
        reused.run(input.bytes);
    for (const NamedInput& input : inputs) {
        SCOPED_TRACE(input.name);
        fuzz::ConsoleDriver fresh;
        const auto expected = fresh.run(input.bytes);
        const auto again = reused.run(input.bytes);
        EXPECT_EQ(again.writes, expected.writes);
        EXPECT_EQ(again.boxes, expected.boxes);
    }
}

}  // namespace
