// A device text as typed to the simulator: escapes become raw bytes, the rest goes through
// Windows-1251, a malformed escape stops the send, and a text over 61 bytes is cut with word of
// where.
#include "tests/sim/device_text_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes head, const Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

template <typename Sequence>
Sequence repeated(std::size_t count, const Sequence& unit)
{
    Sequence result;
    for (std::size_t i = 0; i < count; ++i)
        result.insert(result.end(), unit.begin(), unit.end());
    return result;
}

const std::string kPrivet = "Привет";
const Bytes kPrivetBytes{0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2};

TEST(SimDeviceText, TurnsTypedTextIntoReplyBytes)
{
    const std::vector<std::pair<std::string, Bytes>> cases{
        {"", {}},
        {"Hi there", {'H', 'i', ' ', 't', 'h', 'e', 'r', 'e'}},
        {kPrivet, kPrivetBytes},
        {"a\\rb", {'a', 0x0D, 'b'}},
        {"\\n", {0x0A}},
        {"\\\\", {'\\'}},
        // An escaped backslash does not start another escape.
        {"\\\\n", {'\\', 'n'}},
        {"\\x00", {0x00}},
        {"\\xFF", {0xFF}},
        {"\\x7e", {0x7E}},
        {"\\xaB", {0xAB}},
        // Exactly two digits: the third is text.
        {"\\x123", {0x12, '3'}},
        // A raw byte goes as it is: 0xC0 is А in Windows-1251, not a character to encode.
        {"\\xC0", {0xC0}},
        {"Ёж\\r\\n\\x01ok №", {0xA8, 0xE6, 0x0D, 0x0A, 0x01, 'o', 'k', ' ', 0xB9}},
        // What Windows-1251 lacks becomes the code page's substitute, one byte a character.
        {"€中😀", {0x88, 0x1A, 0x1A}},
    };
    for (const auto& [typed, bytes] : cases) {
        SCOPED_TRACE(typed);
        const auto input = sim::parseDeviceTextInput(typed);
        EXPECT_EQ(input.bytes, bytes);
        EXPECT_EQ(input.error, std::nullopt);
        EXPECT_EQ(input.cutNotice, std::nullopt);
    }
}

TEST(SimDeviceText, MalformedEscapeSendsNothingAndSaysWhere)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"ab\\q", R"(unknown escape "\q" at character 3; the escapes are \r \n \\ \xNN)"},
        {"\\X41", R"(unknown escape "\X" at character 1; the escapes are \r \n \\ \xNN)"},
        {"\\😀", R"(unknown escape "\😀" at character 1; the escapes are \r \n \\ \xNN)"},
        {"\\\\\\q", R"(unknown escape "\q" at character 3; the escapes are \r \n \\ \xNN)"},
        {"abc\\", R"("\" at character 4 ends the text; write \\ for a backslash)"},
        {"\\x", R"("\x" at character 1 needs two hex digits)"},
        {"\\x4", R"("\x4" at character 1 needs two hex digits)"},
        // Positions count characters, not UTF-8 bytes: Ж is one.
        {"Ж\\xZZ", R"("\xZZ" at character 2 needs two hex digits)"},
        {"\\x4Ж", R"("\x4Ж" at character 1 needs two hex digits)"},
        // Past the cut the text is still checked: nothing of it is sent.
        {std::string(70, 'a') + "\\q",
         R"(unknown escape "\q" at character 71; the escapes are \r \n \\ \xNN)"},
    };
    for (const auto& [typed, error] : cases) {
        SCOPED_TRACE(typed);
        const auto input = sim::parseDeviceTextInput(typed);
        EXPECT_EQ(input.error, error);
        EXPECT_EQ(input.bytes, Bytes{});
        EXPECT_EQ(input.cutNotice, std::nullopt);
    }
}

TEST(SimDeviceText, SixtyOneBytesFit)
{
    for (const std::string& typed : {std::string(61, 'a'), std::string(60, 'a') + "\\n"}) {
        SCOPED_TRACE(typed);
        const auto input = sim::parseDeviceTextInput(typed);
        EXPECT_EQ(input.bytes.size(), 61u);
        EXPECT_EQ(input.cutNotice, std::nullopt);
    }
}

TEST(SimDeviceText, LongerTextIsCutAt61BytesAndSaysWhatWasDropped)
{
    struct Case {
        std::string typed;
        Bytes sent;
        std::string notice;
    };
    const std::vector<Case> cases{
        {std::string(62, 'a'), Bytes(61, 'a'),
         R"(text cut to 61 of its 62 bytes; dropped from character 62: "a")"},
        // The escape \n starts at character 63 though it would be byte 62.
        {std::string(60, 'a') + "\\r\\n", Bytes(60, 'a') + Bytes{0x0D},
         R"(text cut to 61 of its 62 bytes; dropped from character 63: "\n")"},
        {std::string(59, 'a') + "\\x41\\x42\\x43tail", Bytes(59, 'a') + Bytes{0x41, 0x42},
         R"(text cut to 61 of its 66 bytes; dropped from character 68: "\x43tail")"},
        // Eleven times Привет: the cut falls after the П of the last one.
        {repeated(11, kPrivet), repeated(10, kPrivetBytes) + Bytes{0xCF},
         R"(text cut to 61 of its 66 bytes; dropped from character 62: "ривет")"},
        // A character outside the basic plane is one character and one byte.
        {"😀" + std::string(61, 'a'), Bytes{0x1A} + Bytes(60, 'a'),
         R"(text cut to 61 of its 62 bytes; dropped from character 62: "a")"},
    };
    for (const auto& [typed, sent, notice] : cases) {
        SCOPED_TRACE(typed);
        const auto input = sim::parseDeviceTextInput(typed);
        EXPECT_EQ(input.bytes, sent);
        EXPECT_EQ(input.cutNotice, notice);
        EXPECT_EQ(input.error, std::nullopt);
    }
}

}  // namespace
