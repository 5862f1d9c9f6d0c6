#pragma once
// What the fuzz targets hold the core to, for one input each. The libFuzzer
// targets and the regression test (tests/fuzz-regressions) run these same
// functions, so a kept input is judged the same way in the normal build.
//
// Each returns an empty text when the input passed, otherwise a sentence
// saying what went wrong.

#include <QString>

#include <cstddef>
#include <cstdint>

namespace tln::fuzz {

// The numeric value of a text. The first byte picks how the rest is read:
// even, one Latin-1 character per byte; odd, UTF-16 code units, low byte
// first. The rest is also spelled in the letters of a decimal number
// ("0-9 + - . e E") and compared with the C library's reading.
QString checkNumericInput(const std::uint8_t *data, std::size_t size);

// HexToUnsigned on the text read as above, compared with a plain reference;
// WordToUnsigned on bytes 1-2; PutWord of the double in bytes 1-8 into the
// bytes the editor reads, at the word field the last byte picks.
QString checkHexInput(const std::uint8_t *data, std::size_t size);

// Loading and saving a generated save state through in-memory controls, with
// faults injected at file steps and another program acting on the file
// between them; also ApplySave and ReadFields on their own. The file is
// written in dir, which must exist and be writable. The layout of the input
// is described in state_input.h (StateInput).
QString checkStateInput(const std::uint8_t *data, std::size_t size, const QString &dir);

} // namespace tln::fuzz
