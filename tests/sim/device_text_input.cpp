#include "tests/sim/device_text_input.h"

#include "tests/sim/sim_frames.h"

#include <QString>

namespace sim {

namespace {

// Where the character starting at `at` ends: a surrogate pair is one character.
qsizetype characterEnd(const QString& text, qsizetype at)
{
    const bool pair = text.at(at).isHighSurrogate() && at + 1 < text.size()
        && text.at(at + 1).isLowSurrogate();
    return at + (pair ? 2 : 1);
}

std::optional<std::uint8_t> hexDigitValue(QChar digit)
{
    const char16_t unit = digit.unicode();
    if (unit >= u'0' && unit <= u'9')
        return static_cast<std::uint8_t>(unit - u'0');
    if (unit >= u'a' && unit <= u'f')
        return static_cast<std::uint8_t>(unit - u'a' + 10);
    if (unit >= u'A' && unit <= u'F')
        return static_cast<std::uint8_t>(unit - u'A' + 10);
    return std::nullopt;
}

// A well-formed escape: the byte it stands for and its length in the typed text. All its
// characters are ASCII, so the length counts characters and UTF-16 units alike.
struct Escape {
    std::uint8_t byte;
    qsizetype length;
};

// The escape whose backslash is at `at`, or nothing when it is malformed.
std::optional<Escape> readEscape(const QString& text, qsizetype at)
{
    const QChar kind = at + 1 < text.size() ? text.at(at + 1) : QChar();
    if (kind == u'r')
        return Escape{0x0D, 2};
    if (kind == u'n')
        return Escape{0x0A, 2};
    if (kind == u'\\')
        return Escape{'\\', 2};
    if (kind == u'x' && at + 3 < text.size()) {
        const auto high = hexDigitValue(text.at(at + 2));
        const auto low = hexDigitValue(text.at(at + 3));
        if (high && low)
            return Escape{static_cast<std::uint8_t>(*high << 4 | *low), 4};
    }
    return std::nullopt;
}

std::string quoted(const QString& text) { return '"' + text.toStdString() + '"'; }

// What is wrong with the malformed escape whose backslash is at `at`, the given character.
std::string describeMalformedEscape(const QString& text, qsizetype at, std::size_t character)
{
    const std::string where = " at character " + std::to_string(character);
    if (at + 1 == text.size())
        return R"("\")" + where + R"( ends the text; write \\ for a backslash)";
    if (text.at(at + 1) != u'x') {
        return "unknown escape " + quoted(text.mid(at, characterEnd(text, at + 1) - at)) + where
            + R"(; the escapes are \r \n \\ \xNN)";
    }
    qsizetype shownEnd = at + 2;
    for (int digit = 0; digit < 2 && shownEnd < text.size(); ++digit)
        shownEnd = characterEnd(text, shownEnd);
    return quoted(text.mid(at, shownEnd - at)) + where + " needs two hex digits";
}

}  // namespace

DeviceTextInput parseDeviceTextInput(std::string_view typed)
{
    const QString text = QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size()));
    std::vector<std::uint8_t> bytes;
    // The first character whose bytes do not all fit, and where it starts in the text.
    std::optional<std::pair<std::size_t, qsizetype>> firstDropped;
    std::size_t character = 1;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype next = 0;
        std::size_t characters = 1;
        if (text.at(at) == u'\\') {
            const auto escape = readEscape(text, at);
            if (!escape)
                return {.error = describeMalformedEscape(text, at, character)};
            bytes.push_back(escape->byte);
            next = at + escape->length;
            characters = static_cast<std::size_t>(escape->length);
        } else {
            next = characterEnd(text, at);
            const auto encoded = encodeWindows1251(QStringView(text).sliced(at, next - at));
            bytes.insert(bytes.end(), encoded.begin(), encoded.end());
        }
        if (!firstDropped && bytes.size() > kMaxTextBytes)
            firstDropped = {character, at};
        character += characters;
        at = next;
    }
    if (!firstDropped)
        return {.bytes = std::move(bytes)};

    const auto [droppedCharacter, droppedAt] = *firstDropped;
    std::string notice = "text cut to " + std::to_string(kMaxTextBytes) + " of its "
        + std::to_string(bytes.size()) + " bytes; dropped from character "
        + std::to_string(droppedCharacter) + ": " + quoted(text.sliced(droppedAt));
    bytes.resize(kMaxTextBytes);
    return {.bytes = std::move(bytes), .cutNotice = std::move(notice)};
}

}  // namespace sim
