#pragma once
// Reading a save state into the editor's boxes and writing them back.

#include "controls.h"
#include "filelayer.h"
#include "outcome.h"

#include <QByteArray>

#include <array>

namespace tln {

// The file as a load or a save last saw it: who it was and the bytes of its
// save regions. A save compares the file with it to notice that another
// program (the game) wrote the file in the meantime.
struct Baseline {
    file::Identity identity;
    QByteArray regions; // the save regions' bytes, one after the other

    friend bool operator==(const Baseline &, const Baseline &) = default;
};

// Reads the fourteen fields of the file at path and, only when every read
// succeeded, sets each box's text to the value's decimal text, in field order
// (each box's change event runs as it is set). An empty path touches nothing.
// The file is opened for reading only and never changed. When baseline is
// given, it receives what was read.
Outcome LoadState(EditorControls &controls, const QString &path, Baseline *baseline = nullptr);

// What a save does when the file is no longer what the baseline recorded.
enum class IfChanged { Refuse, Overwrite };

// Writes the boxes' values (and, when "Max Out Money" is checked, the money
// block) into the file at path, in place, then reads the stored values back
// into the boxes. Only the save regions whose bytes change are written; if a
// write fails, their old bytes are put back. An empty path touches nothing.
// With a baseline and IfChanged::Refuse, a file that changed since the
// baseline is left alone and the outcome is Changed; after a save the
// baseline describes the saved file.
Outcome SaveState(EditorControls &controls, const QString &path, Baseline *baseline = nullptr,
    IfChanged ifChanged = IfChanged::Refuse);

// Writes a 16-bit value (rounded, held within 0..65535) low byte first at
// offset into a save state's bytes, split through its four-digit hex text.
// Returns false, writing nothing, when the word would lie past the end.
bool PutWord(QByteArray &state, qint64 offset, double value);

// --- The pure core: no file, no controls ---------------------------------

// The stored value of each field, in field order, from a save state's bytes
// (at least MinimumStateSize of them): bytes as they are, words unsigned.
using FieldValues = std::array<qint64, FieldCount>;
FieldValues ReadFields(const QByteArray &state);

// What a save takes from the window: the boxes' texts in field order and
// whether "Max Out Money" is checked.
struct SaveInput {
    std::array<QString, FieldCount> texts;
    bool maxOutMoney = false;
};
SaveInput SaveInputOf(const EditorControls &controls);

// Applies a save of input to a save state's bytes (at least
// MinimumStateSize of them), in the order the game's editor has always
// written them: stamina, money, then the words. Only bytes inside
// SaveRegions change.
void ApplySave(const SaveInput &input, QByteArray &state);

} // namespace tln
