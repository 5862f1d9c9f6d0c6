#pragma once
// Small generated save states and the hand-worked expectations the tests
// check the core against: a file image with chosen bytes at chosen offsets,
// a field set and read back by hand, the differences between two images,
// and what a save of the user's edits makes of a file. QtCore and the core's
// tables only, so tests, benchmarks and fuzzers can all use it.

#include "fieldmap.h"
#include "knownlayout.h"
#include "statebytes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <initializer_list>

namespace tln::testing {

// A field by its box's name. A name that is no box ends the program in
// every build, rather than reading past the table.
const Field &field(const char *box);

// Where the game keeps a field, from the hand-typed table (knownlayout.h).
// A field the table does not know ends the program.
const KnownValue &known(const Field &f);

// A field's place in the field map, for Qt Test rows and lists.
inline int positionOf(const Field &f)
{
    return static_cast<int>(fieldPosition(f));
}

// A save state whose bytes follow a pattern that repeats only every 251
// bytes, so a value written one byte off or into the wrong field shows up.
QByteArray patternedState(qint64 size = KnownStateSize, int seed = 0);

// A copy in which every single byte differs from the original.
QByteArray inverted(QByteArray state);

void setBytes(QByteArray &state, qint64 offset, std::initializer_list<int> bytes);

// Stores a field's value the way the game does: one byte, or a word low
// byte first, at the offset and width of the hand-typed table. Written out
// by hand so the tests do not lean on PutWord or the field map's offsets.
void setField(QByteArray &state, const Field &f, quint32 value);
quint32 fieldValue(const QByteArray &state, const Field &f);
// A copy of state with one field's value set so.
QByteArray withField(QByteArray state, const Field &f, quint32 value);

// Whether a save may write the byte at offset: a field's, or the money's,
// by the hand-typed table.
bool isFieldByte(qint64 offset);
bool isMoneyByte(qint64 offset);

// Both money copies hold 999,999: 3F 42 0F 3F 42 0F at 76567.
void setMoneyMaxed(QByteArray &state);

// A value for each field, within its limit and held by no other field, with
// both bytes of a word non-zero where the limit allows. Maximum stamina holds
// 200, one of the two values a save stores for it, so a save of unedited
// boxes changes no byte.
quint32 sampleValue(const Field &f);

// A patterned save state whose fields hold their sample values.
QByteArray sampleState(qint64 size = KnownStateSize, int seed = 0);

// Values stored in a save state that the boxes do not all show as they are:
// the loaded window's fixture. Several lie above their box's limit.
struct StoredAndShown {
    const char *box;
    quint32 stored;
    const char *shown; // the box's text after a load
};
// clang-format off
inline constexpr std::array<StoredAndShown, FieldCount> LoadedValues{{
    {"txtMStam", 255, "200"},   {"txtCStam", 57, "57"},    {"txtWood", 65535, "999"},
    {"txtFood", 150, "150"},    {"txtMLove", 1000, "999"}, {"txtALove", 0, "0"},
    {"txtNLove", 12, "12"},     {"txtELove", 998, "998"},  {"txtEvaLove", 256, "256"},
    {"txtHappy", 500, "500"},   {"txtCorn", 9999, "9999"}, {"txtTomat", 10000, "9999"},
    {"txtTurnips", 4660, "4660"}, {"txtPotato", 1, "1"},
}};
// clang-format on

// A patterned save state whose fields hold LoadedValues.
QByteArray loadedState(int seed = 0);

// Texts a user might have typed, different in every box; all within the
// limits so the change events leave them as they are. Beside each, the value
// a save stores for it, worked out by hand.
struct UserEdit {
    const char *text;
    quint32 stored;
};
// clang-format off
inline constexpr std::array<UserEdit, FieldCount> UserEdits{{
    {"150", 200}, {"100.5", 100}, {"998.7", 999}, {"12abc", 12}, {"", 0}, {"abc", 0}, {"7", 7},
    {"0", 0}, {"1 2", 12}, {"999", 999}, {"12.5", 12}, {"13.5", 14}, {"9999", 9999}, {"-", 0},
}};
// clang-format on

// The file a save of UserEdits makes of original, from the values worked
// out by hand beside those texts; with money, both money copies hold 999,999.
QByteArray savedEdits(QByteArray original, bool money = true);

// Whose bytes a save may write: the fields', or the money's too.
enum class Written { Fields, FieldsAndMoney };

// The first byte outside the values (by the hand-typed table) at which after
// differs from before, as text that names its offset and both bytes, or how
// their sizes differ; empty when nothing but values' bytes changed. A check
// reads QCOMPARE(firstChangeOutsideValues(before, after), QString()).
QString firstChangeOutsideValues(
    const QByteArray &before, const QByteArray &after, Written written = Written::FieldsAndMoney);

// Offsets at which two images differ, as text, so a failure says where;
// empty when they are the same.
QString differences(const QByteArray &actual, const QByteArray &expected);

// The bytes the editor reads of a whole file's image.
StateBytes bytesOf(const QByteArray &image);

} // namespace tln::testing
