#pragma once
// AnsiString-like helpers: the two text-to-number conversions and the Windows-1251 code page of
// the device's texts.
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace platform {

// The class library's strict conversion (the port field): blanks at the start are skipped, then
// either an optional sign and decimal digits in the signed 32-bit range, or, without a sign, a
// hexadecimal number introduced by "$", "x", "X", "0x" or "0X" that fits in 32 bits (taken as
// signed). Nothing may follow the digits. Anything else raises EConvertError
// "'<text>' is not a valid integer value".
std::int32_t ToInt(const QString& text);

// The lenient conversion (atoi rules) over 8-bit text: white space at the start is skipped, an
// optional '+' or '-', then decimal digits up to the first other character; no digit gives 0.
// Accumulates in 32 bits without a range check. Never reads past the end of the text.
std::int32_t TextToInt(const QByteArray& text);
std::int32_t TextToInt(const QString& text);

// Windows-1251 bytes to text and back. Characters the code page lacks become '?'.
QString FromCp1251(const QByteArray& bytes);
QByteArray ToCp1251(const QString& text);

}  // namespace platform
