#pragma once
// Where everything stands in the editor window: one table, in the order the
// controls take the focus. Positions are in twips (1440 to the inch, 15 to a
// pixel at 96 dots per inch) from the top-left corner of the client area, so
// the numbers read as they were drawn in the window's design.
//
// The design was drawn for a small dialog font of about 9 pixels. The window
// shows it larger by one factor (ScaleNumerator / ScaleDenominator), so that
// its text can be as large as a desktop's dialog text (13 pixels at 96 dots
// per inch) and every caption still fits as designed. The factor is fixed:
// on a high-DPI screen Qt's own scaling multiplies the whole window on top
// of it.
//
// The text boxes are named after their fields; their captions and limits come
// from tln::FieldMap, looked up by that name.

#include "credits.h"
#include "fieldmap.h"

#include <QRect>
#include <QSize>

#include <algorithm>
#include <array>
#include <string_view>
#include <variant>

namespace tln::layout {

inline constexpr int TwipsPerPixel = 15;

// The scale factor, 3/2, as a fraction: a design pixel becomes one and a
// half pixels of the window.
inline constexpr int ScaleNumerator = 3;
inline constexpr int ScaleDenominator = 2;

// Where an edge at this many twips of the design stands in the window, in
// whole pixels: scaled, then rounded to the nearest pixel, halves up.
// Edges are rounded, not sizes, so that what meets in the design still meets
// and what lines up still lines up; a size may differ by a pixel from its
// scaled value.
constexpr int pixels(int twips)
{
    const int perPixel = TwipsPerPixel * ScaleDenominator;
    return (2 * twips * ScaleNumerator + perPixel) / (2 * perPixel);
}

// The client area below the menu bar: 592 x 288 pixels as designed, shown at
// 888 x 432.
inline constexpr int ClientWidth = 8880;
inline constexpr int ClientHeight = 4320;

constexpr QSize clientSize()
{
    return QSize(pixels(ClientWidth), pixels(ClientHeight));
}

enum class Kind { Label, TextBox, CheckBox, Picture, Line };

// Where a control stands: its left and top edges and its size.
struct Box {
    int left, top, width, height;
};
// Where a line runs: from one end point to the other.
struct Segment {
    int x1, y1, x2, y2;
};

struct Item {
    const char *name;
    Kind kind;
    // A Segment for a line, a Box for everything else.
    std::variant<Box, Segment> place;
    // A label's own caption, or the check box's. Empty for a label that
    // captions a text box: its caption is the field's.
    std::string_view caption = "";
    // The text box a label captions.
    const char *buddy = "";
};

// clang-format off
inline constexpr std::array Items{
    Item{"Label1",     Kind::Label,    Box{ 240,  240,  975,  255}, "", "txtMStam"},
    Item{"Label2",     Kind::Label,    Box{ 240,  600, 1215,  255}, "", "txtCStam"},
    Item{"txtMStam",   Kind::TextBox,  Box{1440,  240, 1335,  285}},
    Item{"txtCStam",   Kind::TextBox,  Box{1440,  600, 1335,  285}},
    Item{"Label3",     Kind::Label,    Box{ 240,  960,  615,  255}, "", "txtWood"},
    Item{"txtWood",    Kind::TextBox,  Box{ 840,  960, 1215,  285}},
    Item{"Label4",     Kind::Label,    Box{ 240, 1320,  615,  255}, "", "txtFood"},
    Item{"txtFood",    Kind::TextBox,  Box{ 840, 1320, 1215,  285}},
    Item{"Label5",     Kind::Label,    Box{ 240, 2280,  855,  255}, "", "txtMLove"},
    Item{"txtMLove",   Kind::TextBox,  Box{1080, 2160, 1215,  285}},
    Item{"Label6",     Kind::Label,    Box{ 240, 2640,  735,  255}, "", "txtALove"},
    Item{"txtALove",   Kind::TextBox,  Box{1080, 2520, 1215,  285}},
    Item{"Label7",     Kind::Label,    Box{ 240, 3000,  855,  255}, "", "txtNLove"},
    Item{"txtNLove",   Kind::TextBox,  Box{1080, 2880, 1215,  285}},
    Item{"Label8",     Kind::Label,    Box{ 240, 3360,  855,  255}, "", "txtELove"},
    Item{"txtELove",   Kind::TextBox,  Box{1080, 3240, 1215,  285}},
    Item{"Label9",     Kind::Label,    Box{ 240, 3720,  855,  255}, "", "txtEvaLove"},
    Item{"txtEvaLove", Kind::TextBox,  Box{1080, 3600, 1215,  285}},
    Item{"Label10",    Kind::Label,    Box{ 240, 1680,  855,  255}, "", "txtHappy"},
    Item{"txtHappy",   Kind::TextBox,  Box{1080, 1680, 1215,  285}},
    Item{"Label11",    Kind::Label,    Box{5040,  360, 1095,  255}, "", "txtCorn"},
    Item{"txtCorn",    Kind::TextBox,  Box{6240,  240, 1215,  285}},
    Item{"Label12",    Kind::Label,    Box{5040,  720, 1455,  255}, "", "txtTomat"},
    Item{"txtTomat",   Kind::TextBox,  Box{6600,  600, 1215,  285}},
    Item{"Label13",    Kind::Label,    Box{5040, 1080, 1215,  255}, "", "txtTurnips"},
    Item{"txtTurnips", Kind::TextBox,  Box{6360,  960, 1215,  285}},
    Item{"Label14",    Kind::Label,    Box{5040, 1440, 1335,  255}, "", "txtPotato"},
    Item{"txtPotato",  Kind::TextBox,  Box{6480, 1320, 1215,  285}},
    Item{"chkMoney",   Kind::CheckBox, Box{3360, 1440, 1455,  375}, "Max Out Money"},
    Item{"Label15",    Kind::Label,    Box{5040, 2160, 2055,  255}, "About Tillvane Editor:"},
    Item{"Label16",    Kind::Label,    Box{6120, 2640, 1575,  495}, credits::text(credits::AuthorCredit)},
    Item{"Label17",    Kind::Label,    Box{5520, 3480, 2775,  495}, credits::text(credits::OffsetsCredit)},
    Item{"Image1",     Kind::Picture,  Box{5280, 2520,  420,  510}},
    // Two frames side by side, each split into an upper and a lower group,
    // and a box around the about corner's heading.
    Item{"Line1",      Kind::Line,    Segment{ 120,  120, 4920,  120}},
    Item{"Line5",      Kind::Line,    Segment{ 120,  120,  120, 4200}},
    Item{"Line3",      Kind::Line,    Segment{ 120, 4200, 4920, 4200}},
    Item{"Line4",      Kind::Line,    Segment{4920,  120, 4920, 4200}},
    Item{"Line2",      Kind::Line,    Segment{4920, 2040,  120, 2040}},
    Item{"Line6",      Kind::Line,    Segment{4920,  120, 8760,  120}},
    Item{"Line7",      Kind::Line,    Segment{8760,  120, 8760, 4200}},
    Item{"Line8",      Kind::Line,    Segment{4920, 4200, 8760, 4200}},
    Item{"Line9",      Kind::Line,    Segment{4920, 2040, 8760, 2040}},
    Item{"Line10",     Kind::Line,    Segment{4920, 2400, 7080, 2400}},
    Item{"Line11",     Kind::Line,    Segment{7080, 2040, 7080, 2400}},
};
// clang-format on

// The pixel rectangle an item covers in the window. A box reaches from its
// left and top edges up to its right and bottom edges; a line covers both
// its end points and stays one pixel thick.
constexpr QRect pixelRect(const Item &item)
{
    if (std::holds_alternative<Box>(item.place)) {
        const Box &b = std::get<Box>(item.place);
        const int left = pixels(b.left);
        const int top = pixels(b.top);
        return QRect(left, top, pixels(b.left + b.width) - left, pixels(b.top + b.height) - top);
    }
    const Segment &s = std::get<Segment>(item.place);
    const int x1 = pixels(std::min(s.x1, s.x2));
    const int y1 = pixels(std::min(s.y1, s.y2));
    const int x2 = pixels(std::max(s.x1, s.x2));
    const int y2 = pixels(std::max(s.y1, s.y2));
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

constexpr std::array<int, 4> twips(const Item &item)
{
    if (std::holds_alternative<Box>(item.place)) {
        const Box &b = std::get<Box>(item.place);
        return {b.left, b.top, b.width, b.height};
    }
    const Segment &s = std::get<Segment>(item.place);
    return {s.x1, s.y1, s.x2, s.y2};
}

// Whether name is a field's box. (Compared by name, not through findField's
// pointer: GCC's UBSan makes a null test of a pointer non-constant.)
constexpr bool namesField(std::string_view name)
{
    return std::any_of(
        FieldMap.begin(), FieldMap.end(), [&](const Field &f) { return name == f.box; });
}

// Every field has exactly one text box and every text box is a field; every
// caption-less label captions a field; every position is a whole pixel of
// the design, and every line's a whole pixel of the window too.
constexpr bool consistent()
{
    for (const Field &field : FieldMap) {
        int found = 0;
        for (const Item &item : Items)
            found += item.kind == Kind::TextBox && std::string_view(item.name) == field.box;
        if (found != 1)
            return false;
    }
    for (const Item &item : Items) {
        if ((item.kind == Kind::Line) != std::holds_alternative<Segment>(item.place))
            return false;
        for (int v : twips(item)) {
            if (v % TwipsPerPixel != 0)
                return false;
            // A line falls on a whole pixel of the window, not half way, so
            // that no rounding can move it against what it meets.
            if (item.kind == Kind::Line
                && v * ScaleNumerator % (TwipsPerPixel * ScaleDenominator) != 0)
                return false;
        }
        if (item.kind == Kind::TextBox && !namesField(item.name))
            return false;
        if (item.kind == Kind::Label && item.caption.empty() && !namesField(item.buddy))
            return false;
    }
    return true;
}
static_assert(consistent());
static_assert(ClientWidth % TwipsPerPixel == 0 && ClientHeight % TwipsPerPixel == 0);

} // namespace tln::layout
