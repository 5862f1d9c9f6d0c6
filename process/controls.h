#pragma once
// What the save-state routines need of the editor's controls. The window
// implements it over its widgets; the tests, benchmarks and fuzzers have
// their own in memory.

#include "fieldmap.h"

#include <QString>

namespace tln {

// The most characters a box holds, as in any line edit: a longer text is cut
// to this length when it is set, before the box's change event.
inline constexpr int MaxTextLength = 32767;

class EditorControls {
public:
    virtual ~EditorControls() = default;

    // The text of a field's box.
    virtual QString text(const Field &field) const = 0;

    // Sets the box's text (cut to MaxTextLength). When the text differs from
    // the current one, the box's change event runs before this returns (and
    // may set the text again, nested).
    virtual void setText(const Field &field, const QString &text) = 0;

    // Whether "Max Out Money" is checked.
    virtual bool maxOutMoney() const = 0;

    // The program's mouse pointer: busy (hourglass) or the default.
    virtual void setBusy(bool busy) = 0;
};

} // namespace tln
