#pragma once
// Where the editable values of a Tillvane save state lie, how they are stored
// and how far the editor lets each one go. Loading, saving, the limits, the
// window and the tests all read these tables; nothing repeats them.

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace tln {

enum class Width { Byte = 1, Word = 2 };

struct Field {
    const char *box; // object name of the field's text box
    const char *label; // caption of the label beside it
    qint64 offset; // byte offset from the start of the file
    Width width; // one byte, or a little-endian 16-bit word
    qint16 limit; // the box holds 0..limit
};

// The order matters: loading and saving visit the fields in this order, and
// the change events of the boxes run in it.
inline constexpr std::array<Field, 14> FieldMap{{
    {"txtMStam", "Max Stamina:", 5418, Width::Byte, 200},
    {"txtCStam", "Current Stamina:", 5419, Width::Byte, 200},
    {"txtWood", "Wood:", 76575, Width::Word, 999},
    {"txtFood", "Food:", 76579, Width::Word, 200},
    {"txtMLove", "Maria Love:", 76594, Width::Word, 999},
    {"txtALove", "Ann Love:", 76596, Width::Word, 999},
    {"txtNLove", "Nina Love:", 76598, Width::Word, 999},
    {"txtELove", "Ellen Love:", 76600, Width::Word, 999},
    {"txtEvaLove", "Eva Love:", 76602, Width::Word, 999},
    {"txtHappy", "Happiness:", 76614, Width::Word, 999},
    {"txtCorn", "Corn Shipped:", 76637, Width::Word, 9999},
    {"txtTomat", "Tomatoes Shipped:", 76639, Width::Word, 9999},
    {"txtTurnips", "Turnips Shipped:", 76641, Width::Word, 9999},
    {"txtPotato", "Potatoes Shipped:", 76643, Width::Word, 9999},
}};

inline constexpr std::size_t FieldCount = FieldMap.size();

// Maximum stamina is only ever stored as one of these two values.
inline constexpr int StaminaLow = 100;
inline constexpr int StaminaHigh = 200;

// The game keeps its money twice, three bytes each. "Max Out Money" writes
// 999,999 (0x0F423F) into both copies: a word 0x423F, then the byte 0x0F.
struct MoneyCopy {
    qint64 offset;
};
inline constexpr std::array<MoneyCopy, 2> MoneyBlock{{{76567}, {76570}}};
inline constexpr int MoneyLowWord = 16959; // 0x423F
inline constexpr int MoneyHighByte = 15; // 0x0F
inline constexpr qint64 MoneyCopySize = 3;

// One past the last byte any field occupies: a shorter file cannot be a save
// state of this game.
constexpr qint64 endOfFields()
{
    qint64 end = 0;
    for (const Field &f : FieldMap)
        end = std::max(end, f.offset + static_cast<qint64>(f.width));
    for (const MoneyCopy &m : MoneyBlock)
        end = std::max(end, m.offset + MoneyCopySize);
    return end;
}
inline constexpr qint64 MinimumStateSize = endOfFields();
static_assert(MinimumStateSize == 76645);

// The two stretches of a save state that a save may change: the stamina
// bytes, and the money block with the words that follow it. A save reads and
// writes each as a whole, and each lies inside one 512-byte disk sector, so
// that a power cut leaves it either as it was or as saved.
struct Region {
    qint64 offset;
    qint64 size;
};
inline constexpr std::array<Region, 2> SaveRegions{{{5418, 2}, {76567, 78}}};
inline constexpr qint64 DiskSector = 512;

constexpr bool inSaveRegion(qint64 offset, qint64 size)
{
    return std::any_of(SaveRegions.begin(), SaveRegions.end(),
        [&](const Region &r) { return offset >= r.offset && offset + size <= r.offset + r.size; });
}

constexpr bool saveRegionsHoldEverySavedByte()
{
    for (const Field &f : FieldMap) {
        if (!inSaveRegion(f.offset, static_cast<qint64>(f.width)))
            return false;
    }
    for (const MoneyCopy &m : MoneyBlock) {
        if (!inSaveRegion(m.offset, MoneyCopySize))
            return false;
    }
    for (const Region &r : SaveRegions) {
        if (r.offset / DiskSector != (r.offset + r.size - 1) / DiskSector
            || r.offset + r.size > MinimumStateSize)
            return false;
    }
    return true;
}
static_assert(saveRegionsHoldEverySavedByte());

// Position in FieldMap of one of its elements.
constexpr std::size_t fieldPosition(const Field &field)
{
    return static_cast<std::size_t>(&field - FieldMap.data());
}

// The field whose text box has this name, or nullptr.
constexpr const Field *findField(std::string_view box)
{
    for (const Field &f : FieldMap) {
        if (box == f.box)
            return &f;
    }
    return nullptr;
}

} // namespace tln
