// The judges of a save: what the file holds afterwards against what the
// outcome says it holds, and whether each outcome was the one to give.
#include "state_judges.h"

#include "state_reference.h"

#include "boxes.h"

#include <algorithm>
#include <cerrno>

namespace tln::fuzz {

namespace {

using Status = Outcome::Status;
using Problem = Outcome::Problem;
using Holds = Outcome::Holds;

// --- what the file holds after a save ------------------------------------

// Where value v of the save's file ended, against the save's reading.
struct ValueEnd {
    bool asWas = false;
    bool asSaved = false;
};

ValueEnd valueEnd(const SaveWatch &w, std::size_t v)
{
    const Reading *read = w.planned();
    const QByteArrayView now = valueBytes(w.ended, v);
    ValueEnd end;
    end.asWas = now == valueBytes(read ? read->image : w.others, v);
    end.asSaved = read && now == valueBytes(w.saved(), v);
    return end;
}

// A value another program wrote into while the save ran: each byte is the
// other program's, the one the save read, or the one it meant to write.
QString mixedBytes(const SaveWatch &w, std::size_t v)
{
    const Reading *read = w.planned();
    const Region &span = ValueSpans[v];
    for (qint64 b = span.offset; b < span.end() && b < w.ended.size(); ++b) {
        const auto holds
            = [&](const QByteArray &file) { return b < file.size() && file[b] == w.ended[b]; };
        if (holds(w.others) || (read && (holds(read->image) || holds(w.saved()))))
            continue;
        return QStringLiteral("byte %1 of %2 is %3, which neither the other program nor the "
                              "save put there")
            .arg(b)
            .arg(valueNames(ValueSet().set(v)))
            .arg(static_cast<quint8>(w.ended[b]));
    }
    return {};
}

// Only the values' bytes of the save's file changed beyond what the other
// program did, and each value is whole: as it was or as saved.
QString onlyValuesWhole(const SaveWatch &w)
{
    // A write into a file another program cut short just before makes it
    // long again (nothing can stop that), and the save must say so.
    const bool refilled = w.refilled && w.ended.size() > w.others.size();
    if (w.ended.size() != w.others.size() && !refilled)
        return QStringLiteral("the save left the file %1 bytes long, the other program %2")
            .arg(w.ended.size())
            .arg(w.others.size());
    if (refilled)
        return {};
    for (qsizetype i = 0; i < w.ended.size(); ++i)
        if (w.ended[i] != w.others[i] && valueAt(i) < 0)
            return QStringLiteral("byte %1, which is no value's, changed from %2 to %3")
                .arg(i)
                .arg(static_cast<quint8>(w.others[i]))
                .arg(static_cast<quint8>(w.ended[i]));
    for (std::size_t v = 0; v < ValueCount; ++v) {
        if (w.contended[v]) {
            if (QString e = mixedBytes(w, v); !e.isEmpty())
                return e;
            continue;
        }
        const ValueEnd end = valueEnd(w, v);
        if (!end.asWas && !end.asSaved)
            return QStringLiteral("%1 is torn: neither as it was nor as saved")
                .arg(valueNames(ValueSet().set(v)));
    }
    return {};
}

// Every value in which that the other program left alone is as saved
// (saved) or as it was (!saved).
QString valuesAre(const SaveWatch &w, ValueSet which, bool saved, const QString &after)
{
    for (std::size_t v = 0; v < ValueCount; ++v) {
        if (!which[v] || w.contended[v])
            continue;
        const ValueEnd end = valueEnd(w, v);
        if (saved ? !end.asSaved : !end.asWas)
            return QStringLiteral("after %1, %2 is not as %3")
                .arg(after, valueNames(ValueSet().set(v)),
                    saved ? QStringLiteral("saved") : QStringLiteral("it was"));
    }
    return {};
}

// The values the save meant to change.
ValueSet meantToChange(const SaveWatch &w)
{
    const Reading *read = w.planned();
    return read ? valuesThatDiffer(read->image, w.saved()) : ValueSet();
}

// A reason the file layer gave: one that what happened explains.
QString causeExplained(const SaveWatch &w, const file::Result &cause, const char *which)
{
    const auto unexplained = [&](const QString &why) {
        return QStringLiteral("the %1 reason is %2 (%3), but %4")
            .arg(QString::fromLatin1(which))
            .arg(static_cast<int>(cause.why))
            .arg(cause.errorNumber)
            .arg(why);
    };
    switch (cause.why) {
    case file::Why::None:
        return unexplained(QStringLiteral("something failed"));
    case file::Why::System:
        if (!w.injectedFault() || cause.errorNumber != EIO)
            return unexplained(QStringLiteral("only the injected input/output error can fail"));
        return {};
    case file::Why::EndedEarly:
    case file::Why::CutShort:
        if (!w.resized)
            return unexplained(QStringLiteral("nobody cut the file short"));
        return {};
    case file::Why::Replaced:
    case file::Why::Moved:
    case file::Why::Deleted:
        if (w.renamedAt == 0)
            return unexplained(QStringLiteral("nothing was renamed over the file"));
        return {};
    default:
        return unexplained(QStringLiteral("the file is a writable regular file that no one locks"));
    }
}

// A file too short to be a save state, or a compressed one, is refused
// whenever the save got to see it without a failed step.
QString refusedWhatItMust(const SaveWatch &w, const Outcome &o)
{
    const bool checkedSize = w.firstCheckStep != 0
        && std::none_of(w.faultSteps.begin(), w.faultSteps.end(),
            [&](int step) { return step <= w.firstCheckStep; });
    if (checkedSize && w.sizeAtFirstCheck < MinimumStateSize && o.problem() != Problem::TooShort)
        return QStringLiteral("saving a %1-byte file gave %2")
            .arg(w.sizeAtFirstCheck)
            .arg(outcomeFacts(o));
    const Reading *read = w.planned();
    if (read && compressionOf(read->image) != Compression::None
        && o.problem() != Problem::Compressed)
        return QStringLiteral("saving a file whose head is %1 gave %2")
            .arg(QString::fromLatin1(read->image.left(Head.size).toHex(' ')), outcomeFacts(o));
    return {};
}

// --- each outcome ------------------------------------------------------

QString judgeDone(
    const SaveCase &c, const SaveWatch &w, const Outcome &o, const HeadlessControls &controls)
{
    const Reading *read = w.planned();
    if (w.injectedFault())
        return QStringLiteral("a save said it saved although a file step failed");
    if (!read)
        return QStringLiteral("a save said it saved without having read the file whole");
    if (const Compression k = compressionOf(read->image); k != Compression::None)
        return QStringLiteral("a save wrote into a compressed file (format %1)")
            .arg(static_cast<int>(k));
    if (c.expected) {
        if (w.device != c.expected->device || w.inode != c.expected->inode)
            return QStringLiteral("a save said it saved into another file than the one loaded");
        if (const ValueSet changed = valuesThatDiffer(read->image, c.expected->image);
            changed.any())
            return QStringLiteral("a save said it saved over values another program had "
                                  "changed: %1")
                .arg(valueNames(changed));
    }
    if (w.renamedAt != 0)
        return QStringLiteral("a save said it saved, but another file was renamed over the path "
                              "before step %1")
            .arg(w.renamedAt);
    if (QString e = valuesAre(w, ValueSet().set(), true, QStringLiteral("\"saved\"")); !e.isEmpty())
        return e;
    const Reading *back = w.readBack();
    if (!back)
        return QStringLiteral("a save said it saved without reading the file back");
    if (!baselineIs(o, back->image, w.device, w.inode))
        return QStringLiteral("after a save, the baseline is not what the file holds");
    return boxesShow(controls, back->image, "after saving");
}

QString judgeChanged(const SaveCase &c, const SaveWatch &w, const Outcome &o)
{
    const Reading *read = w.planned();
    if (!c.expected)
        return QStringLiteral("a save without a baseline said the file changed");
    if (w.injectedFault() || !read)
        return QStringLiteral("a save said the file changed, but a file step failed before it "
                              "could know");
    if (w.lastWriteStep != 0)
        return QStringLiteral("a save that found the file changed wrote into it");
    const bool otherDevice = w.device != c.expected->device;
    const bool otherFile = otherDevice || w.inode != c.expected->inode;
    const ValueSet changed = valuesThatDiffer(read->image, c.expected->image);
    if (otherFile && o.problem() != (otherDevice ? Problem::OtherDevice : Problem::OtherFile))
        return QStringLiteral("the path names another file, but the save said %1")
            .arg(outcomeFacts(o));
    if (!otherFile) {
        if (changed.none())
            return QStringLiteral("a save said the file changed, but no value of it did: %1")
                .arg(outcomeFacts(o));
        if (o.problem() != Problem::ValuesChanged || o.values() != changed)
            return QStringLiteral("another program changed %1, but the save said %2")
                .arg(valueNames(changed), outcomeFacts(o));
    }
    if (!baselineIs(o, read->image, w.device, w.inode))
        return QStringLiteral("a changed file's snapshot is not what the save found");
    return {};
}

QString judgeFileFailure(const SaveWatch &w, const Outcome &o)
{
    const Reading *read = w.planned();
    const ValueSet named = o.values();
    const ValueSet meant = meantToChange(w);
    const QString after = QStringLiteral("a failed save that said %1").arg(outcomeFacts(o));
    switch (o.holds()) {
    case Holds::AsItWas:
        return valuesAre(w, ValueSet().set(), false, after);
    case Holds::ValuesAsTheyWere:
        if (w.actsDone == 0)
            return QStringLiteral("%1, but no other program acted").arg(after);
        return valuesAre(w, ValueSet().set(), false, after);
    case Holds::Saved:
        if (!read)
            return QStringLiteral("%1, but the save never read the file whole").arg(after);
        return valuesAre(w, ValueSet().set(), true, after);
    case Holds::PartlySaved:
        if (!read || named.none() || (named & ~meant).any())
            return QStringLiteral("%1 names values the save did not mean to change").arg(after);
        if (QString e = valuesAre(w, named, true, after); !e.isEmpty())
            return e;
        return valuesAre(w, ~named, false, after);
    case Holds::Mixed: {
        const Reading *back = w.readBack();
        if (!read || !back)
            return QStringLiteral("%1 without reading the file back").arg(after);
        ValueSet neither;
        for (std::size_t v = 0; v < ValueCount; ++v) {
            const QByteArrayView now = valueBytes(back->image, v);
            neither[v] = now != valueBytes(read->image, v) && now != valueBytes(w.saved(), v);
        }
        if (named != neither || named.none())
            return QStringLiteral("%1, but the values neither as they were nor as saved are %2")
                .arg(after, valueNames(neither));
        if ((named & ~w.contended).any())
            return QStringLiteral("%1, but no other program wrote into %2")
                .arg(after, valueNames(named & ~w.contended));
        return {};
    }
    case Holds::Unknown:
        if (o.readBackCause().ok())
            return QStringLiteral("%1 without a reason the file could not be read").arg(after);
        if (QString e = causeExplained(w, o.readBackCause(), "read-back"); !e.isEmpty())
            return e;
        if ((named & ~meant).any())
            return QStringLiteral("%1 names values the save did not mean to change").arg(after);
        return valuesAre(w, ~named, false, after);
    }
    return {};
}

QString judgeFailed(const SaveWatch &w, const Outcome &o)
{
    const Reading *read = w.planned();
    const bool disturbed = w.injectedFault() || w.actsDone > 0;
    switch (o.problem()) {
    case Problem::TooShort:
        if (w.sizeAtFirstCheck >= MinimumStateSize || o.size() != w.sizeAtFirstCheck)
            return QStringLiteral("a file of %1 bytes was refused as too short: %2")
                .arg(w.sizeAtFirstCheck)
                .arg(outcomeFacts(o));
        if (w.lastWriteStep != 0)
            return QStringLiteral("a file refused as too short was written");
        return {};
    case Problem::Compressed:
        if (!read || compressionOf(read->image) == Compression::None
            || compressionOf(read->image) != o.compression())
            return QStringLiteral("a file whose head is %1 was refused as compressed: %2")
                .arg(QString::fromLatin1(
                    read ? read->image.left(Head.size).toHex(' ') : QByteArray("unread")))
                .arg(outcomeFacts(o));
        if (w.lastWriteStep != 0)
            return QStringLiteral("a file refused as compressed was written");
        return {};
    case Problem::File:
    case Problem::NotReadBack:
        if (!disturbed)
            return QStringLiteral("a save failed with nothing injected: %1").arg(outcomeFacts(o));
        if (o.problem() == Problem::NotReadBack && o.compression() != Compression::None) {
            // Read back whole, but another program gave it a compressed head.
            const Reading *back = w.readBack();
            if (!back || compressionOf(back->image) != o.compression())
                return QStringLiteral("a save said the file now begins like a compressed one, "
                                      "but it does not: %1")
                    .arg(outcomeFacts(o));
            break;
        }
        if (QString e = causeExplained(w, o.cause(), "save's"); !e.isEmpty())
            return e;
        break;
    case Problem::GoneAfterWrite:
        if (w.renamedAt == 0 || o.cause().why != file::Why::Replaced)
            return QStringLiteral("a save said the file was gone after it wrote, but another file "
                                  "was renamed over it: %1")
                .arg(outcomeFacts(o));
        if (w.lastWriteStep == 0)
            return QStringLiteral("a save said its values went into the file, but it wrote "
                                  "nothing");
        return valuesAre(w, ValueSet().set(), true, QStringLiteral("\"gone after write\""));
    case Problem::CutShortDuringSave:
        if (!w.resized)
            return QStringLiteral("a save said the file was cut short, but nobody cut it");
        return {};
    case Problem::ChangedDuringSave: {
        const Reading *back = w.readBack();
        if (w.actsDone == 0 || !read || !back)
            return QStringLiteral("a save said another program changed the file while it was "
                                  "saved, with %1 acts and %2 read back")
                .arg(w.actsDone)
                .arg(back ? "it" : "nothing");
        const ValueSet differ = valuesThatDiffer(back->image, w.saved());
        if (o.values() != differ || differ.none())
            return QStringLiteral("a save said %1 changed during it, but %2 differ from what it "
                                  "wrote")
                .arg(valueNames(o.values()), valueNames(differ));
        if (!baselineIs(o, back->image, w.device, w.inode))
            return QStringLiteral("after a save changed meanwhile, the baseline is not what the "
                                  "file holds");
        return {};
    }
    case Problem::None:
    case Problem::NoFile:
    case Problem::ValuesChanged:
    case Problem::OtherFile:
    case Problem::OtherDevice:
        return QStringLiteral("a failed save gave %1").arg(outcomeFacts(o));
    }

    const Reading *back = w.readBack();
    if (o.baseline() && !(back && baselineIs(o, back->image, w.device, w.inode))) {
        // Saved but not read back: the baseline is what the save stored.
        // Not read back: the baseline is what the save stored, or, after a
        // failure, what it read, with the values it wrote to left unknown.
        const bool storedOne = o.problem() == Problem::NotReadBack && !back && read
            && baselineIs(o, w.saved(), w.device, w.inode)
            && o.baseline()->unknown == meantToChange(w);
        const bool unknownOne = o.holds() == Holds::Unknown && !back && read
            && baselineIs(o, read->image, w.device, w.inode) && o.baseline()->unknown == o.values();
        if (!storedOne && !unknownOne)
            return QStringLiteral("after a failed save, the baseline is not what the file holds: "
                                  "%1")
                .arg(outcomeFacts(o));
    }
    if (!o.baseline() && w.lastWriteStep != 0 && back)
        return QStringLiteral("a save that wrote read the file back but kept no baseline: %1")
            .arg(outcomeFacts(o));
    if (o.problem() == Problem::NotReadBack) {
        return valuesAre(w, ValueSet().set(), true, QStringLiteral("\"could not read back\""));
    }
    return judgeFileFailure(w, o);
}

} // namespace

QString judgeSave(
    const SaveCase &c, const SaveWatch &w, const Outcome &saved, const HeadlessControls &controls)
{
    if (!w.failure.isEmpty())
        return w.failure;
    if (controls.busy())
        return QStringLiteral("the busy pointer stayed on after a save");
    if (!saved.ok()) {
        if (saved.message().isEmpty() || !namesFile(saved, c.path))
            return QStringLiteral("a save that did not succeed gave no message naming the file: "
                                  "%1")
                .arg(outcomeFacts(saved));
        if (saved.problem() == Problem::ChangedDuringSave) {
            if (const Reading *back = w.readBack())
                if (QString e = boxesShow(controls, back->image, "after a save changed meanwhile");
                    !e.isEmpty())
                    return e;
        } else if (testing::boxTexts(controls) != c.typed)
            return QStringLiteral("a save that did not succeed changed the boxes: %1")
                .arg(outcomeFacts(saved));
    }
    if (QString e = onlyValuesWhole(w); !e.isEmpty())
        return QStringLiteral("after a save that gave %1: %2").arg(outcomeFacts(saved), e);
    if (QString e = refusedWhatItMust(w, saved); !e.isEmpty())
        return e;

    switch (saved.status()) {
    case Status::Done:
        return judgeDone(c, w, saved, controls);
    case Status::Changed:
        return judgeChanged(c, w, saved);
    case Status::Failed:
        return judgeFailed(w, saved);
    case Status::NoFile:
        break;
    }
    return QStringLiteral("a save of %1 touched nothing: %2").arg(c.path, outcomeFacts(saved));
}

} // namespace tln::fuzz
