#include "fieldlimit.h"

#include "numbers.h"

namespace tln {

std::optional<QString> LimitedText(QStringView text, qint16 limit)
{
    // Compared with the full value, fraction included: "999.5" is above 999.
    const double value = NumericValue(text);
    if (value > limit)
        return DecimalText(limit);
    if (value < 0)
        return QStringLiteral("0");
    return std::nullopt;
}

void LimitField(EditorControls &controls, const Field &field)
{
    if (const std::optional<QString> held = LimitedText(controls.text(field), field.limit))
        controls.setText(field, *held);
}

} // namespace tln
