/*
 * Tests the text conversions. ToInt parses strictly: signed decimal or unsigned hex into a 32-bit
 * value, and it throws EConvertError that quotes the input. TextToInt reads like atoi and wraps
 * around at 32 bits, for both QByteArray and QString. ToCp1251 and FromCp1251 map through Qt's
 * windows-1251 converter. Each test walks a case table and tags any failure with its input.
 */
#include "platform/application.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <QStringDecoder>

using namespace platform;

namespace {

struct Accepted {
    const char16_t* text;
    std::int32_t value;
};

TEST(ToInt, AcceptsSignedDecimalAndUnsignedHex)
{
    // Hex is read as 32 unsigned bits and then stored as int32, so "$80000000" gives INT32_MIN and
    // "0xFFFFFFFF" gives -1. Leading spaces are skipped, but no other leading whitespace is.
    const Accepted cases[] = {
        {u"7", 7},
        {u"07", 7},
        {u"+7", 7},
        {u"-1", -1},
        {u"  7", 7},
        {u"-0", 0},
        {u"0", 0},
        {u"0000000000012", 12},
        {u"2147483647", 2147483647},
        {u"-2147483648", INT32_MIN},
        {u"$7", 7},
        {u"x7", 7},
        {u"X7", 7},
        {u"0x7", 7},
        {u"0X7", 7},
        {u"$aF", 0xAF},
        {u"$7FFFFFFF", 2147483647},
        {u"$80000000", INT32_MIN},
        {u"0xFFFFFFFF", -1},
        {u"$0000000000FF", 255},
        {u" $10", 16},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(ToInt(text), c.value) << text.toStdString();
    }
}

TEST(ToInt, RefusesAnythingElse)
{
    // A tab or a trailing space is refused, and so is a sign before a hex prefix. Values that need
    // more than 32 bits throw here rather than wrapping.
    const char16_t* cases[] = {
        u"",
        u"   ",
        u"abc",
        u"+",
        u"-",
        u"$",
        u"x",
        u"0x",
        u"-$5",
        u"+0x5",
        u"--5",
        u"7 ",
        u"1 2",
        u"7a",
        u"\t7",
        u"$G",
        u"2147483648",
        u"-2147483649",
        u"99999999999",
        u"$100000000",
        u"0x1FFFFFFFF",
        u"1.0",
        u"\u0667",  // an Arabic-Indic digit: only ASCII digits count
    };
    for (const char16_t* c : cases) {
        const QString text = QString::fromUtf16(c);
        EXPECT_THROW(ToInt(text), EConvertError) << text.toStdString();
    }
}

TEST(ToInt, MessageQuotesTheOriginalText)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {" 1 2", "' 1 2' is not a valid integer value"},
        {"", "'' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        try {
            // The message must keep the input exactly as given, leading space and empty text
            // included.
            ToInt(QString::fromLatin1(c.text));
            ADD_FAILURE() << "no exception for '" << c.text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.message));
        }
    }
}

TEST(TextToInt, FollowsAtoiWithWrapAround)
{
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"0", 0},
        {"123", 123},
        {"+5", 5},
        {"-5", -5},
        {" \t\n\v\f\r42", 42},
        {"1a2", 1},
        {"12 3", 12},
        {"abc5", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"- 5", 0},
        {"+-5", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", INT32_MIN},
        {"4294967295", -1},
        {"4294967297", 1},
        {"-4294967297", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextToInt(QByteArray(c.text)), c.value) << c.text;
        // For Latin-1 text the two overloads must agree case for case.
        EXPECT_EQ(TextToInt(QString::fromLatin1(c.text)), c.value) << c.text;
    }
}

TEST(TextToInt, ReadsOnlyTheBytesOfTheArray)
{
    static const char digits[] = "123456789";
    // The array borrows the buffer without a terminator at its size, so a parser that read past
    // size would get 123456789 instead of 123.
    EXPECT_EQ(TextToInt(QByteArray::fromRawData(digits, 3)), 123);
    EXPECT_EQ(TextToInt(QByteArray::fromRawData(digits, 0)), 0);
    static const char signOnly[] = "-7";
    // Only the '-' lies within the array, so the '7' after it must not be seen.
    EXPECT_EQ(TextToInt(QByteArray::fromRawData(signOnly, 1)), 0);
}

TEST(TextToInt, TextWithLettersOutsideTheCodePageStopsThere)
{
    // A character with no windows-1251 byte ends the digits. Arabic-Indic digits are not digits,
    // so the result is 0.
    EXPECT_EQ(TextToInt(QStringLiteral("12\u4E2D3")), 12);
    EXPECT_EQ(TextToInt(QStringLiteral("\u0661\u0662")), 0);
}

TEST(Cp1251, UsesTheSystemConverter)
{
    EXPECT_TRUE(QStringDecoder("windows-1251").isValid());
}

TEST(Cp1251, RussianAlphabetRoundTrips)
{
    // The 64 letters from А to я map in order onto bytes 0xC0 to 0xFF. Ё and ё sit apart at 0xA8
    // and 0xB8.
    QString alphabet;
    for (char16_t c = u'А'; c <= u'я'; ++c)
        alphabet += QChar(c);
    alphabet += u"Ёё";

    QByteArray expected;
    for (int b = 0xC0; b <= 0xFF; ++b)
        expected += char(b);
    expected += "\xA8\xB8";

    EXPECT_EQ(ToCp1251(alphabet), expected);
    EXPECT_EQ(FromCp1251(expected), alphabet);
}

TEST(Cp1251, KnownBytes)
{
    const struct {
        char16_t character;
        char byte;
    } cases[] = {
        {u'А', '\xC0'}, {u'я', '\xFF'}, {u'Ё', '\xA8'}, {u'№', '\xB9'}, {u'€', '\x88'}, {u'A', 'A'}, {u'\0', '\0'},
    };
    for (const auto& c : cases) {
        const QString text(QChar(c.character));
        EXPECT_EQ(ToCp1251(text), QByteArray(1, c.byte)) << int(c.character);
        EXPECT_EQ(FromCp1251(QByteArray(1, c.byte)), text) << int(c.character);
    }
}

TEST(Cp1251, MissingCharactersBecomeQuestionMarks)
{
    EXPECT_EQ(ToCp1251(QStringLiteral("a\u00FCb\u4E2Dc")), QByteArray("a?b?c"));
    EXPECT_EQ(ToCp1251(QStringLiteral("\u00FC\u001A")), QByteArray("?\x1A"));
    EXPECT_EQ(ToCp1251(QString::fromUtf8("Я\xF0\x9F\x98\x80!")), QByteArray("\xDF?!"));
    EXPECT_EQ(ToCp1251(QString(QChar(0xD800)) + u'x'), QByteArray("?x"));
}

}  // namespace
