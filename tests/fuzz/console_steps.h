#pragma once
// The input format of the console driver: a series of steps, each an op byte (taken modulo the
// number of ops) followed by its operands. Every byte string is an input: operands missing at the
// end read as zero, and the input ends where its bytes do.
//
//   RawNow      n, n bytes                   bytes that arrive now
//   RawAt       d, n, n bytes                bytes that arrive d x 4 ms from now (inside a wait)
//   RawPaced    n, n bytes                   bytes paced at 4800 baud from now on
//   Reply       c, n, n data bytes, form     a reply with code ReplyCodes[c] and a valid check
//               [+ point, gap | + d]           value; form: delivery (low 2 bits) and breakage
//               [+ at]                         (next 3 bits); Split and At take their operands,
//                                              then a broken reply its position
//   Time        t                            t < 128: (t + 1) ticks of 2 ms; else (t - 127) x 10 ms
//   Click       b                            Buttons[b]
//   Type        f, n, n chars                types Alphabet[char] into Fields[f], or pastes them all
//                                              at once when f has PastedText set; n = 0 empties it
//   Select      s, v                         a choice: a sensor list entry (v % 5 - 1) or the box
//   LoadImage   lo, hi, fill                 the file dialog picks a file of (hi & 0x7F) x 256 + lo
//                                              bytes (contents from fill); hi & 0x80: it is cancelled
//   Fail        o, k                         SerialOps[o] fails the next k calls; 0 ends, 255 always
//   Drain       r, c                         output drains r x 10 bytes a second (0: never) and
//                                              holds c x 32 bytes (0: unlimited)
//   ShortReads  m, k                         the next k reads deliver at most m bytes
//
// A message box answers with the next input byte when it opens: bit 0 answers No to a question,
// bits 1-3 give how many steps run while it is open. Steps that run inside a box are those of the
// device, the clock and the line: the user's steps are read and skipped, since a modal box keeps
// the user away from the window.
#include <array>
#include <cstdint>
#include <vector>

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

enum class StepOp : std::uint8_t {
    RawNow, RawAt, RawPaced, Reply, Time, Click, Type, Select, LoadImage, Fail, Drain, ShortReads,
    Count
};

enum class Delivery : std::uint8_t { Now, Paced, Split, At };
// Breakage values 0 to 3 leave the reply intact.
enum class Breakage : std::uint8_t { None = 0, BadSum = 4, FlipByte = 5, Truncate = 6, InsertCr = 7 };

inline constexpr std::array<char, 17> ReplyCodes{'B', 'F', 'G', 'I', 'J', 'N', 'O', 'P', 'Q',
                                                  'R', 'T', 'X', 'Y', 'Z', 'b', 'C', 'a'};

enum class Button : std::uint8_t {
    Open_port, ButChngPLLset, ButCh_ID_dev, ButExit, ButClear, SpeedButton1, Find_New_SW,
    ButChangeSW, But_Test, ButCHEXTPARAM, ButChngFREQ, ButFill, Count
};

enum class Field : std::uint8_t {
    Intrval_Lbl, Lbl_ID_dev, Lbl_PLLM, Lbl_PLLN, Lbl_PLLP, Lbl_AHB_Psc, Lbl_HCLK, Lbl_APB1_Psc,
    Lbl_Smpl, Lbl_Full, lblParam1, lblParam2, lblParam3, lblParam4, lblParam5, lblParam6, lblPort,
    Count
};

inline constexpr std::uint8_t PastedText = 0x80;

enum class Choice : std::uint8_t { ComboBoxNoSens, CmbBx_Sel_sens, ChkBx_Gerk, Count };

// What typed bytes stand for, by their value modulo the size.
inline constexpr char16_t Alphabet[] = u"0123456789 -+$xa.Ж";
inline constexpr std::size_t AlphabetSize = sizeof(Alphabet) / sizeof(Alphabet[0]) - 1;

enum class SerialOp : std::uint8_t {
    CreateFile, GetCommState, SetCommState, EscapeCommFunction, WriteFile, ClearCommError, ReadFile,
    CloseHandle, Count
};

inline constexpr std::uint8_t FailNoMore = 0;
inline constexpr std::uint8_t FailAlways = 255;

// The box answer byte.
inline constexpr std::uint8_t BoxAnswerNo = 1;
inline constexpr std::uint8_t BoxStepsWhileOpen(int steps)
{
    return static_cast<std::uint8_t>((steps & 7) << 1);
}

}  // namespace fuzz
