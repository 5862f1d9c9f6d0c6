#include "fieldlimit.h"

#include "numbers.h"

namespace tln {

void LimitField(EditorControls &controls, const Field &box, qint16 limit)
{
    // Compared with the full value, fraction included: "999.5" is above 999.
    if (NumericValue(controls.text(box)) > limit)
        controls.setText(box, DecimalText(limit));
    // Read again: the nested change event may have run.
    if (NumericValue(controls.text(box)) < 0)
        controls.setText(box, QStringLiteral("0"));
}

} // namespace tln
