#pragma once
// Reading a save state into the editor's boxes and writing them back.

#include "controls.h"
#include "outcome.h"

#include <QByteArray>

namespace tln {

// Reads the fourteen fields of the file at path and, only when every read
// succeeded, sets each box's text to the value's decimal text, in field order
// (each box's change event runs as it is set). An empty path touches nothing.
// The file is opened for reading only and never changed.
Outcome LoadState(EditorControls &controls, const QString &path);

// Writes the boxes' values (and, when "Max Out Money" is checked, the money
// block) into the file at path, then reloads it. The file is replaced in one
// step: either every field is stored or the file stays byte for byte as it
// was. An empty path touches nothing.
Outcome SaveState(EditorControls &controls, const QString &path);

// Writes a 16-bit value (rounded, held within 0..65535) low byte first at
// offset into a save state's bytes, split through its four-digit hex text.
// Returns false, writing nothing, when the word would lie past the end.
bool PutWord(QByteArray &state, qint64 offset, double value);

} // namespace tln
