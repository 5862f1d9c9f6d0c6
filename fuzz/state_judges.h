#pragma once
// The judges of the state target: given what the watch saw and what a routine
// said (its outcome's values, never its English text), each says what is
// wrong, or nothing.

#include "state_input.h"
#include "state_watch.h"

#include "headless.h"
#include "outcome.h"
#include "statefile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tln::fuzz {

// The outcome's facts, for a failure message: its status and problem as the
// tests name them (factsOf), what the file holds, the values and the cause;
// its sentence last, only to help a reader.
QString outcomeFacts(const Outcome &o);

// Whether the outcome's message names the file at path.
bool namesFile(const Outcome &outcome, const QString &path);

// Whether the outcome's baseline is exactly the file (device, inode) with
// the bytes of image.
bool baselineIs(const Outcome &o, const QByteArray &image, quint64 device, quint64 inode);

// ApplySave of any texts changes only the values' bytes, exactly as the
// reference says, and ReadFields reads back what it stored.
QString judgePureSave(
    const QStringList &texts, bool maxOutMoney, const QByteArray &image, const char *which);

// The boxes show the values stored in image, each held at its box's limit.
QString boxesShow(const EditorControls &controls, const QByteArray &image, const char *when);

// A load of the file in.image, written at path as file (device, inode),
// that a fault may have failed.
struct LoadCase {
    const StateInput &in;
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
    bool faultFired = false;
    QStringList boxesBefore;
};
QString judgeLoad(const LoadCase &c, const Outcome &loaded, const HeadlessControls &controls);

// One save of the boxes (typed) at path: with the reference the harness
// keeps as the window does (the load's baseline, then each save's, each
// judged when it was given), and the snapshot agreed to after a question.
struct SaveCase {
    QString path;
    const Baseline *reference = nullptr;
    const Baseline *agreed = nullptr;
    QStringList typed;
};
QString judgeSave(
    const SaveCase &c, const SaveWatch &w, const Outcome &saved, const HeadlessControls &controls);

} // namespace tln::fuzz
