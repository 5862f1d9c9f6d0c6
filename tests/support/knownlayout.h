#pragma once
// Where the game keeps each value in a save state, typed by hand from the
// game's format and never taken from the program's own tables (fieldmap.h).
// The bytes the tests expect a save to write, and the bytes they expect it
// to leave alone, come from here, so a wrong offset, width or limit in the
// program fails a test; tst_fieldmap holds the two tables side by side.
// Header only, no Qt but its integer types.

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <string_view>

namespace tln::testing {

struct KnownValue {
    const char *name; // as the window's label says it, without the colon
    const char *box; // the object name of its text box
    qint64 offset; // from the start of the file
    qint64 width; // 1: a byte; 2: a little-endian word
    int limit; // the box holds 0..limit
};

// In the window's order, top to bottom.
// clang-format off
inline constexpr std::array<KnownValue, 14> KnownFields{{
    {"Max Stamina",       "txtMStam",   5418,  1, 200},
    {"Current Stamina",   "txtCStam",   5419,  1, 200},
    {"Wood",              "txtWood",    76575, 2, 999},
    {"Food",              "txtFood",    76579, 2, 200},
    {"Maria Love",        "txtMLove",   76594, 2, 999},
    {"Ann Love",          "txtALove",   76596, 2, 999},
    {"Nina Love",         "txtNLove",   76598, 2, 999},
    {"Ellen Love",        "txtELove",   76600, 2, 999},
    {"Eva Love",          "txtEvaLove", 76602, 2, 999},
    {"Happiness",         "txtHappy",   76614, 2, 999},
    {"Corn Shipped",      "txtCorn",    76637, 2, 9999},
    {"Tomatoes Shipped",  "txtTomat",   76639, 2, 9999},
    {"Turnips Shipped",   "txtTurnips", 76641, 2, 9999},
    {"Potatoes Shipped",  "txtPotato",  76643, 2, 9999},
}};
// clang-format on

// Maximum stamina's byte holds only these two values.
inline constexpr std::array<int, 2> KnownStaminaSteps{100, 200};

// The money, kept twice, three bytes each: a word, then a byte. Maxed out
// (999,999 = 0x0F423F) each copy holds 3F 42 0F.
inline constexpr std::array<qint64, 2> KnownMoneyCopies{76567, 76570};
inline constexpr qint64 KnownMoneySize = 3;
inline constexpr std::array<quint8, 3> KnownMaxedMoney{0x3F, 0x42, 0x0F};

// One past the last value's byte: the shortest file that is a save state.
inline constexpr qint64 KnownStateSize = 76645;

// A stretch of bytes that holds one value.
struct KnownSpan {
    qint64 offset;
    qint64 size;

    constexpr qint64 end() const { return offset + size; }
    constexpr bool holds(qint64 at) const { return at >= offset && at < end(); }
};

// Every value's bytes: the fourteen fields in the window's order, then the
// two money copies.
inline constexpr std::size_t KnownValueCount = KnownFields.size() + KnownMoneyCopies.size();
inline constexpr std::array<KnownSpan, KnownValueCount> KnownSpans = [] {
    std::array<KnownSpan, KnownValueCount> spans{};
    std::size_t i = 0;
    for (const KnownValue &v : KnownFields)
        spans[i++] = {v.offset, v.width};
    for (const qint64 m : KnownMoneyCopies)
        spans[i++] = {m, KnownMoneySize};
    return spans;
}();

// The known value whose box has this name, or nullptr.
constexpr const KnownValue *findKnown(std::string_view box)
{
    for (const KnownValue &v : KnownFields) {
        if (box == v.box)
            return &v;
    }
    return nullptr;
}

} // namespace tln::testing
