#pragma once
// What the shared controls behaviour suite needs of a set of editor
// controls: the controls themselves and the few things only a harness can do
// (tick the money box, look at the pointer, start afresh). One harness drives
// the in-memory controls, another the real window.

#include "controls.h"

namespace tln::testing {

class ControlsHarness {
public:
    virtual ~ControlsHarness() = default;

    // Empty boxes, money unchecked, pointer at the default.
    virtual void reset() = 0;

    virtual EditorControls &controls() = 0;

    // Ticks or clears "Max Out Money" as the user would.
    virtual void setMaxOutMoney(bool checked) = 0;

    // Whether the program's pointer is the busy one right now.
    virtual bool busy() const = 0;

    // How many change events a box has received since reset().
    virtual int changeEvents(const Field &field) const = 0;
};

} // namespace tln::testing
