#pragma once
// The boxes' side of the tests: the texts of the sample values and of the
// user's edits, the fourteen texts of any controls in field order, and
// controls that hold whatever they are given. QtCore and the core only.

#include "controls.h"
#include "headless.h"

#include <QString>
#include <QStringList>

#include <array>

namespace tln::testing {

// The sample values (sampleValue) as the boxes show them, in field order.
QStringList sampleTexts();

// The texts of UserEdits in field order.
QStringList userEdits();

// The fourteen boxes' texts in field order.
QStringList boxTexts(const EditorControls &controls);

void setBoxTexts(EditorControls &controls, const QStringList &texts);

// The user's edits typed in and "Max Out Money" ticked: what savedEdits()
// expects of a save.
void editForSave(HeadlessControls &controls);

// Boxes that hold whatever they are given: no change event, no limit. Shows
// what the save routine itself does with texts the window would never let
// through.
class PlainControls : public EditorControls {
public:
    QString text(const Field &f) const override { return texts.at(fieldPosition(f)); }
    void setText(const Field &f, const QString &t) override
    {
        texts.at(fieldPosition(f)) = t;
        ++sets;
    }
    bool maxOutMoney() const override { return money; }
    void setBusy(bool b) override { busy = b; }

    std::array<QString, FieldCount> texts;
    bool money = false;
    bool busy = false;
    int sets = 0;
};

} // namespace tln::testing
