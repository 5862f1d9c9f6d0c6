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

// How a value is kept in the file.
enum class Stored {
    StaminaStep, // one byte that holds only 100 or 200
    Byte, // one byte, 0..255
    Word, // a little-endian 16-bit word
};

struct Field {
    const char *box; // object name of the field's text box
    const char *label; // caption of the label beside it
    qint64 offset; // byte offset from the start of the file
    Stored stored;
    qint16 limit; // the box holds 0..limit

    constexpr Width width() const { return stored == Stored::Word ? Width::Word : Width::Byte; }
    constexpr qint64 size() const { return static_cast<qint64>(width()); }
};

// The order matters: loading and saving visit the fields in this order, and
// the change events of the boxes run in it.
inline constexpr std::array<Field, 14> FieldMap{{
    {"txtMStam", "Max Stamina:", 5418, Stored::StaminaStep, 200},
    {"txtCStam", "Current Stamina:", 5419, Stored::Byte, 200},
    {"txtWood", "Wood:", 76575, Stored::Word, 999},
    {"txtFood", "Food:", 76579, Stored::Word, 200},
    {"txtMLove", "Maria Love:", 76594, Stored::Word, 999},
    {"txtALove", "Ann Love:", 76596, Stored::Word, 999},
    {"txtNLove", "Nina Love:", 76598, Stored::Word, 999},
    {"txtELove", "Ellen Love:", 76600, Stored::Word, 999},
    {"txtEvaLove", "Eva Love:", 76602, Stored::Word, 999},
    {"txtHappy", "Happiness:", 76614, Stored::Word, 999},
    {"txtCorn", "Corn Shipped:", 76637, Stored::Word, 9999},
    {"txtTomat", "Tomatoes Shipped:", 76639, Stored::Word, 9999},
    {"txtTurnips", "Turnips Shipped:", 76641, Stored::Word, 9999},
    {"txtPotato", "Potatoes Shipped:", 76643, Stored::Word, 9999},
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
        end = std::max(end, f.offset + f.size());
    for (const MoneyCopy &m : MoneyBlock)
        end = std::max(end, m.offset + MoneyCopySize);
    return end;
}
inline constexpr qint64 MinimumStateSize = endOfFields();
static_assert(MinimumStateSize == 76645);

struct Region {
    qint64 offset;
    qint64 size;

    constexpr qint64 end() const { return offset + size; }
    constexpr bool holds(qint64 at, qint64 n) const { return at >= offset && at + n <= end(); }
};

// The two stretches of a save state that hold every value a save writes: the
// stamina bytes, and the money block with the words that follow it. Loading
// and saving read each as a whole; each lies inside one 512-byte disk sector.
inline constexpr std::array<Region, 2> SaveRegions{{{5418, 2}, {76567, 78}}};
inline constexpr qint64 DiskSector = 512;

// The first bytes of the file, read only to recognise a compressed file by
// its signature.
inline constexpr Region Head{0, 6};

// Everything the editor reads of a file, in file order.
inline constexpr std::array<Region, 3> ReadRegions{{Head, SaveRegions[0], SaveRegions[1]}};

// The values a save may write, each as one span of bytes: the fourteen
// fields in field order, then the two money copies. A save compares and
// writes these spans and never a byte between them; each is written whole
// by one call, so a power cut leaves each value as it was or as saved.
inline constexpr std::size_t ValueCount = FieldCount + MoneyBlock.size();
inline constexpr std::size_t MoneyValue = FieldCount; // the first money copy's place

constexpr std::array<Region, ValueCount> valueSpans()
{
    std::array<Region, ValueCount> spans{};
    for (std::size_t i = 0; i < FieldCount; ++i)
        spans[i] = {FieldMap[i].offset, FieldMap[i].size()};
    for (std::size_t m = 0; m < MoneyBlock.size(); ++m)
        spans[FieldCount + m] = {MoneyBlock[m].offset, MoneyCopySize};
    return spans;
}
inline constexpr std::array<Region, ValueCount> ValueSpans = valueSpans();

constexpr bool spansAreSound()
{
    for (const Region &v : ValueSpans) {
        // Each value lies in one stretch that is read, inside one sector.
        if (!std::any_of(SaveRegions.begin(), SaveRegions.end(),
                [&](const Region &r) { return r.holds(v.offset, v.size); }))
            return false;
        // No two values share a byte.
        for (const Region &w : ValueSpans) {
            if (&v != &w && v.offset < w.end() && w.offset < v.end())
                return false;
        }
    }
    for (const Region &r : SaveRegions) {
        if (r.offset / DiskSector != (r.end() - 1) / DiskSector || r.end() > MinimumStateSize)
            return false;
    }
    for (std::size_t i = 1; i < ReadRegions.size(); ++i) {
        if (ReadRegions[i - 1].end() > ReadRegions[i].offset)
            return false;
    }
    return true;
}
static_assert(spansAreSound());

// The name of the value at place i of ValueSpans, for messages: the field's
// label without its colon, or "Money" for either money copy.
constexpr std::string_view valueName(std::size_t i)
{
    if (i >= FieldCount)
        return "Money";
    std::string_view label = FieldMap[i].label;
    return label.substr(0, label.size() - 1);
}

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
