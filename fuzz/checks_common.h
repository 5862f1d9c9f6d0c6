#pragma once
// What the three oracles share: how an input's bytes become a text, how a
// value is shown in a failure message, and how a value is stored in a word;
// and a few file and box helpers that the unit tests' fixtures have too.
// Written plainly and apart from the core, so they can judge it.

#include "controls.h"
#include "fieldmap.h"

#include <QByteArray>
#include <QString>

#include <array>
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

// --- Files and boxes ---------------------------------------------------

// The value a field holds in a whole file's bytes: a byte, or a word low
// byte first.
qint64 storedValue(const QByteArray &image, const Field &f);

// Empty when got is want, else where they first differ.
QString whereBytesDiffer(const QByteArray &got, const QByteArray &want);

// The texts of the fourteen boxes, in field order.
std::array<QString, FieldCount> boxTexts(const EditorControls &controls);

// Writes bytes as the whole content of path (the file keeps its inode);
// empty on success, else why not.
QString writeWholeFile(const QString &path, const QByteArray &bytes);

// The whole content of path; empty when it cannot be read.
QByteArray readWholeFile(const QString &path);

} // namespace tln::fuzz
