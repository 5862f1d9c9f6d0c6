#pragma once
// An outcome's facts in a form a check can compare: the values it names by
// their labels, and its kind as one short text. QtCore and the core only.

#include "outcome.h"

#include <QString>
#include <QStringList>

namespace tln::testing {

// The labels of the values in a set ("Wood", "Money"), in ValueSpans order:
// "Money" once for each copy in it.
QStringList valueLabels(ValueSet values);

// The facts of an outcome as one short text: "File/Replaced", "TooShort",
// "Changed/OtherFile"; "NoFile"; empty when it is done.
QString factsOf(const Outcome &o);

} // namespace tln::testing
