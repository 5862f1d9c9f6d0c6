#include "boxes.h"

#include "states.h"

namespace tln::testing {

QStringList sampleTexts()
{
    QStringList texts;
    for (const Field &f : FieldMap)
        texts << QString::number(sampleValue(f));
    return texts;
}

QStringList userEdits()
{
    QStringList texts;
    for (const UserEdit &e : UserEdits)
        texts << QString::fromLatin1(e.text);
    return texts;
}

QStringList boxTexts(const EditorControls &controls)
{
    QStringList out;
    for (const Field &f : FieldMap)
        out << controls.text(f);
    return out;
}

void setBoxTexts(EditorControls &controls, const QStringList &texts)
{
    for (std::size_t i = 0; i < FieldCount; ++i)
        controls.setText(FieldMap[i], texts.value(static_cast<qsizetype>(i)));
}

void editForSave(HeadlessControls &controls)
{
    setBoxTexts(controls, userEdits());
    controls.setMaxOutMoney(true);
}

} // namespace tln::testing
