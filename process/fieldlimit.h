#pragma once
#include "controls.h"

#include <QStringView>

#include <optional>

namespace tln {

// The limit rule: a text whose value is above limit becomes the limit's
// decimal text, one whose value is negative becomes "0". Anything else,
// including text that reads as no number, stays exactly as typed (nothing
// is returned).
std::optional<QString> LimitedText(QStringView text, qint16 limit);

// The change event of a field's box: holds its value between 0 and the
// field's limit. Setting the text raises a nested change event, which finds
// the value in range.
void LimitField(EditorControls &controls, const Field &field);

} // namespace tln
