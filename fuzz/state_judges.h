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

#include <array>

namespace tln::fuzz {

// The file as the user last saw it: what a save with a baseline compares
// with.
struct Expectation {
    QByteArray image;
    quint64 device = 0;
    quint64 inode = 0;
};

// The outcome's facts, for a failure message (its sentence last, only to
// help a reader).
QString outcomeFacts(const Outcome &o);

// Whether the outcome's message names the file at path.
bool namesFile(const Outcome &outcome, const QString &path);

// Whether the outcome's baseline is exactly the file (device, inode) with
// the bytes of image.
bool baselineIs(const Outcome &o, const QByteArray &image, quint64 device, quint64 inode);

// ApplySave of any texts changes only the values' bytes, exactly as the
// reference says, and ReadFields reads back what it stored.
QString judgePureSave(const std::array<QString, FieldCount> &texts, bool maxOutMoney,
    const QByteArray &image, const char *which);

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
    std::array<QString, FieldCount> boxesBefore;
};
QString judgeLoad(const LoadCase &c, const Outcome &loaded, const HeadlessControls &controls);

// One save of the boxes (typed) at path, with or without an expectation.
struct SaveCase {
    QString path;
    const Expectation *expected = nullptr;
    std::array<QString, FieldCount> typed;
};
QString judgeSave(
    const SaveCase &c, const SaveWatch &w, const Outcome &saved, const HeadlessControls &controls);

} // namespace tln::fuzz
