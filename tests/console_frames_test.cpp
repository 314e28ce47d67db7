// The wire format: command frame layout and sum, the reply framing check and check value.
#include "console/Frames.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

// Builds a reply with the marker '~' at byte 0, the tag at bytes 1 to 4, the code at 5 and CR at
// 70; the data and the check value at 68 and 69 stay zero, so the check value does not match until
// a test writes it.
std::array<std::uint8_t, 3000> GoodReply(std::uint8_t code)
{
    std::array<std::uint8_t, 3000> buffer{};
    buffer[0] = '~';
    std::memcpy(&buffer[1], "HEAD", 4);
    buffer[5] = code;
    buffer[70] = 0x0D;
    return buffer;
}

// Param and Len are stored low byte first at bytes 2 to 5, the payload starts at byte 8 so
// Data()[127] is byte 135, and the sum follows low byte first at 136 and 137.
TEST(CommandFrame, FieldsAreLittleEndianAtTheirBytes)
{
    _SCmdFrame frame;
    frame.SetCmd('n');
    frame.SetParam(0x1234);
    frame.SetLen(0x0080);
    frame.Data()[0] = 0xAB;
    frame.Data()[127] = 0xCD;
    frame.SetSum(0xBEEF);
    EXPECT_EQ(frame.Bytes[1], 'n');
    EXPECT_EQ(frame.Bytes[2], 0x34);
    EXPECT_EQ(frame.Bytes[3], 0x12);
    EXPECT_EQ(frame.Bytes[4], 0x80);
    EXPECT_EQ(frame.Bytes[5], 0x00);
    EXPECT_EQ(frame.Bytes[8], 0xAB);
    EXPECT_EQ(frame.Bytes[135], 0xCD);
    EXPECT_EQ(frame.Bytes[136], 0xEF);
    EXPECT_EQ(frame.Bytes[137], 0xBE);
}

TEST(CommandFrame, SumCoversBytesOneTo134Only)
{
    _SCmdFrame frame;
    frame.Bytes[0] = '*';
    frame.SetCmd('s');
    frame.SetParam(1);
    frame.SetLen(128);
    // Byte 0 ('*') is left out: 's' (0x73) + Param's low byte 1 + Len's low byte 0x80 gives 0xF4.
    EXPECT_EQ(CommandFrameSum(frame), 0x00F4);

    frame.Data()[127] = 0xFF;      // the last payload byte is not summed
    frame.Bytes[138] = 0x55;       // nor the bytes after the sum
    EXPECT_EQ(CommandFrameSum(frame), 0x00F4);

    frame.Data()[126] = 0x01;      // frame byte 134 is
    EXPECT_EQ(CommandFrameSum(frame), 0x00F5);
}

TEST(CommandFrame, SumWrapsAt16Bits)
{
    _SCmdFrame frame;
    std::memset(frame.Bytes, 0xFF, sizeof frame.Bytes);
    // Every byte, marker and sum included, is 0xFF, but only the 134 bytes from 1 to 134 are
    // added.
    EXPECT_EQ(CommandFrameSum(frame), static_cast<std::uint16_t>(134 * 0xFF));
}

TEST(ReplyFraming, CodesForTheReceivePollsCases)
{
    const char tag[5] = "HEAD";
    struct Case {
        const char* what;
        int crAt;          // where a CR is put besides (or instead of) byte 70; -1 none
        bool clearEnd;     // remove the CR at byte 70
        int tagByte;       // a tag byte to change; -1 none
        std::uint8_t expected;
    };
    // As these cases show: 0 is well framed, 4 is another tag, 3 is a CR before byte 70 (even with
    // a wrong tag or no CR at 70), and 2 is no CR at 70; the marker is at byte 0 each time, so
    // start must come back 0.
    const Case cases[] = {
        {"well framed", -1, false, -1, 0},
        {"another tag", -1, false, 2, 4},
        {"CR in the tag", 3, false, -1, 3},
        {"CR in the data, tag wrong too", 40, false, 1, 3},
        {"CR in the check value", 69, false, -1, 3},
        {"CR as the code", 5, false, -1, 3},
        {"no CR at all", -1, true, -1, 2},
        {"only a CR too early", 30, true, -1, 3},
    };
    for (const Case& c : cases) {
        auto buffer = GoodReply('Z');
        if (c.clearEnd)
            buffer[70] = 0;
        if (c.crAt >= 0)
            buffer[static_cast<std::size_t>(c.crAt)] = 0x0D;
        if (c.tagByte >= 0)
            buffer[static_cast<std::size_t>(c.tagByte)] = 'X';
        std::ptrdiff_t start = -1;
        EXPECT_EQ(CheckReplyFraming(buffer.data(), tag, start), c.expected) << c.what;
        EXPECT_EQ(start, 0) << c.what;
    }
}

TEST(ReplyFraming, SearchesStopAtByte72)
{
    const char tag[5] = "HEAD";
    std::array<std::uint8_t, 3000> buffer{};
    std::ptrdiff_t start = -1;
    buffer[73] = '~';
    // A marker at byte 73 is not found: the result is 1 and start keeps its -1.
    EXPECT_EQ(CheckReplyFraming(buffer.data(), tag, start), 1);
    EXPECT_EQ(start, -1);

    buffer[2] = '~';        // a marker at byte 2 with its CR at 72 is a whole frame
    std::memcpy(&buffer[3], "HEAD", 4);
    buffer[72] = 0x0D;
    EXPECT_EQ(CheckReplyFraming(buffer.data(), tag, start), 0);
    EXPECT_EQ(start, 2);

    buffer[72] = 0;          // its CR would be at 73: beyond the search
    buffer[73] = 0x0D;
    // With the CR moved to 73, the frame at byte 2 has no end within the search, so the result is
    // 2.
    EXPECT_EQ(CheckReplyFraming(buffer.data(), tag, start), 2);
}

TEST(ReplyCheckValue, SumStartsAt85AndIsBigEndian)
{
    struct Case {
        std::uint8_t fill;
        std::uint8_t high, low;
        std::uint8_t expected;
    };
    // Fill 0xFF sums to 85 + 62 * 255 = 15895 = 0x3E17, expected high byte first; fill 0 leaves 85
    // = 0x0055; swapped bytes give 1.
    const Case cases[] = {
        {0x00, 0x00, 0x55, 0},
        {0x00, 0x55, 0x00, 1},
        {0xFF, 0x3E, 0x17, 0},
        {0xFF, 0x17, 0x3E, 1},
    };
    for (const Case& c : cases) {
        auto buffer = GoodReply('T');
        std::memset(&buffer[6], c.fill, 62);
        buffer[68] = c.high;
        buffer[69] = c.low;
        EXPECT_EQ(CheckReplyCheckValue(buffer.data()), c.expected) << int(c.fill) << ' ' << int(c.high);
    }
}

TEST(ReplyCheckValue, IgnoresMarkersTagAndCode)
{
    auto buffer = GoodReply('T');
    buffer[68] = 0x00;
    buffer[69] = 0x55;
    // Bytes 1 and 5 lie outside the 62 summed data bytes, so with zero data 0x0055 still matches.
    buffer[5] = 0xFF;
    buffer[1] = 0xFF;
    EXPECT_EQ(CheckReplyCheckValue(buffer.data()), 0);
}

}  // namespace
