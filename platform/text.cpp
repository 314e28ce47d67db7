#include "platform/text.h"

#include "platform/application.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <optional>

namespace platform {

namespace {

constexpr char codePage[] = "windows-1251";

std::optional<int> decimalDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    return std::nullopt;
}

std::optional<int> hexDigit(QChar c)
{
    if (auto digit = decimalDigit(c))
        return digit;
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return std::nullopt;
}

// Reads digits of the given base from `pos` to the end of `text`, which must hold only digits
// (at least one). Gives nullopt when a character is not a digit or the value exceeds `limit`.
template <typename DigitOf>
std::optional<std::uint64_t> readDigits(QStringView text, qsizetype pos, unsigned base, std::uint64_t limit,
                                        DigitOf digitOf)
{
    if (pos >= text.size())
        return std::nullopt;
    std::uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const auto digit = digitOf(text[pos]);
        if (!digit)
            return std::nullopt;
        value = value * base + static_cast<std::uint64_t>(*digit);
        if (value > limit)
            return std::nullopt;
    }
    return value;
}

qsizetype hexPrefixLength(QStringView text, qsizetype pos)
{
    const QStringView rest = text.sliced(pos);
    if (rest.startsWith(u'$') || rest.startsWith(u'x') || rest.startsWith(u'X'))
        return 1;
    if (rest.startsWith(u"0x") || rest.startsWith(u"0X"))
        return 2;
    return 0;
}

std::optional<std::int32_t> parseStrictInteger(QStringView text)
{
    qsizetype pos = 0;
    while (pos < text.size() && text[pos] == u' ')
        ++pos;

    if (const qsizetype prefix = hexPrefixLength(text, pos)) {
        const auto value = readDigits(text, pos + prefix, 16, 0xFFFFFFFFu, hexDigit);
        if (!value)
            return std::nullopt;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
    }

    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }
    const std::uint64_t magnitudeLimit = negative ? 2147483648u : 2147483647u;
    const auto magnitude = readDigits(text, pos, 10, magnitudeLimit, decimalDigit);
    if (!magnitude)
        return std::nullopt;
    const std::int64_t value = negative ? -static_cast<std::int64_t>(*magnitude) : static_cast<std::int64_t>(*magnitude);
    return static_cast<std::int32_t>(value);
}

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One code point starting at `pos`: a surrogate pair counts as one, a lone surrogate as one.
qsizetype codePointLength(QStringView text, qsizetype pos)
{
    if (text[pos].isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate())
        return 2;
    return 1;
}

// The slow path for text the code page cannot fully hold: ICU substitutes its own control
// character for what it cannot map, so each code point is converted on its own and an
// unmappable one becomes '?'.
QByteArray encodeWithQuestionMarks(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype pos = 0; pos < text.size();) {
        const qsizetype length = codePointLength(text, pos);
        QStringEncoder encoder(codePage);
        const QByteArray encoded = encoder(text.sliced(pos, length));
        bytes += encoder.hasError() || encoded.isEmpty() ? QByteArray(1, '?') : encoded;
        pos += length;
    }
    return bytes;
}

}  // namespace

std::int32_t ToInt(const QString& text)
{
    if (const auto value = parseStrictInteger(text))
        return *value;
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

std::int32_t TextToInt(const QByteArray& text)
{
    const qsizetype size = text.size();
    qsizetype pos = 0;
    while (pos < size && isAsciiSpace(text[pos]))
        ++pos;

    bool negative = false;
    if (pos < size && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }

    std::uint32_t value = 0;
    for (; pos < size && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        value = value * 10u + static_cast<std::uint32_t>(text[pos] - '0');
    if (negative)
        value = 0u - value;
    return static_cast<std::int32_t>(value);
}

std::int32_t TextToInt(const QString& text)
{
    return TextToInt(ToCp1251(text));
}

QString FromCp1251(const QByteArray& bytes)
{
    QStringDecoder decoder(codePage);
    return decoder(bytes);
}

QByteArray ToCp1251(const QString& text)
{
    QStringEncoder encoder(codePage);
    QByteArray bytes = encoder(text);
    if (!encoder.hasError())
        return bytes;
    return encodeWithQuestionMarks(text);
}

}  // namespace platform
