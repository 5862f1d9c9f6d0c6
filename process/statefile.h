#pragma once
// Reading a save state into the editor's boxes and writing them back.

#include "controls.h"
#include "outcome.h"
#include "statebytes.h"

#include <array>
#include <vector>

namespace tln {

// Reads the fourteen fields of the file at path under a shared lock and,
// only when every read succeeded, sets each box's text to the value's decimal
// text, in field order (each box's change event runs as it is set). An empty
// path touches nothing. The file is opened for reading only and never
// changed. A done outcome carries the baseline a later save compares with.
Outcome LoadState(EditorControls &controls, const QString &path);

// Writes the boxes' values (and, when "Max Out Money" is checked, the money
// block) into the file at path, in place. Only the bytes of values that
// change are written; if a write fails, their old bytes are put back. The
// save then reads the file back under its lock: each box shows what the file
// holds, except an edit the file does not hold, which stays in its box. An
// empty path touches nothing.
//
// reference is what the user last saw of the file, value by value (the
// baseline of the load, then of each save). The save first checks, under its
// lock, that the file is still that file with those values (or, with agreed,
// the snapshot a Changed outcome carried and the user agreed to overwrite,
// which serves this save only); if not, it writes nothing and the outcome
// is Changed, carrying the new snapshot. Once the save has written (or
// tried to), the outcome's baseline is the next reference.
Outcome SaveState(EditorControls &controls, const QString &path,
    const Baseline *reference = nullptr, const Baseline *agreed = nullptr);

// Writes a 16-bit value (rounded, held within 0..65535) low byte first at
// offset into a save state's bytes, split through its four-digit hex text.
// Returns false, writing nothing, when the word does not lie in the bytes.
bool PutWord(StateBytes &state, qint64 offset, double value);

// --- The pure core: no file, no controls ---------------------------------

// The stored value of each field, in field order: bytes as they are, words
// unsigned.
using FieldValues = std::array<qint64, FieldCount>;
FieldValues ReadFields(const StateBytes &state);

// What a save takes from the window: the boxes' texts in field order and
// whether "Max Out Money" is checked.
struct SaveInput {
    std::array<QString, FieldCount> texts;
    bool maxOutMoney = false;
};
SaveInput SaveInputOf(const EditorControls &controls);

// Applies a save of input to a save state's bytes, in the order the game's
// editor has always written them: stamina, money, then the words. Only the
// bytes of ValueSpans change.
void ApplySave(const SaveInput &input, StateBytes &state);

// The runs of neighbouring values whose bytes differ from before to after, in
// file order: what a save writes, one call a run, never covering a byte
// between two values.
std::vector<Region> ChangedRuns(const StateBytes &before, const StateBytes &after);

// The compression format whose signature the file's head begins with, where
// the file holds headBytes bytes of its head.
Compression CompressionOf(const StateBytes &state, qint64 headBytes = Head.size);

} // namespace tln
