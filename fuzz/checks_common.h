#pragma once
// What the three oracles share: how an input's bytes become a text, how a
// value is shown in a failure message, and how a value is stored in a word.
// Written plainly and apart from the core, so they can judge it. Files,
// boxes and the fields of a whole file's bytes come from the tests' support
// library (files.h, boxes.h, states.h).

#include <QString>

#include <cstddef>
#include <cstdint>

namespace tln::fuzz {

// Byte 0 even: Latin-1, one character per byte. Odd: UTF-16, low byte first,
// so any code unit (lone surrogates too) can reach the routines.
QString decodeText(const std::uint8_t *data, std::size_t size);

// A readable rendering of a text for a failure message.
QString quoted(const QString &text);

// A double in full, for a failure message.
QString number(double v);

// Halves go to the even neighbour.
double roundHalfEven(double v);

// The word a value is stored as: rounded half to even, held to 0..65535.
int storedWord(double v);

} // namespace tln::fuzz
