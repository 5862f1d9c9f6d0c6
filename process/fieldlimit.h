#pragma once
#include "controls.h"

namespace tln {

// Holds a box's value between 0 and limit: a value above the limit becomes the
// limit's decimal text, a negative value becomes "0". Anything else, including
// text that reads as no number, stays exactly as typed.
void LimitField(EditorControls &controls, const Field &box, qint16 limit);

} // namespace tln
