// The judge of a save. From what the watch saw (the file's bytes and length
// before, during and after the save, and what the other program did), never
// from the code under test, it works out the outcome the save's rules give,
// then holds the outcome, the boxes and the next reference to it:
//  1. "Saved!" only when, after the writes, the stretches read back hold the
//     bytes expected, the file has its length from the save's start and the
//     path still names it;
//  2. otherwise, value by value, what the file holds: the edits it holds, the
//     edits still waiting in their boxes, the other values that changed;
//  3. the next reference follows a value only where its box shows it.
// Throughout: the save changes only values' bytes, each whole; a refusal
// writes nothing; "The file was not changed." is said only when true.
#include "state_judges.h"

#include "checks_common.h"
#include "state_reference.h"

#include "boxes.h"
#include "states.h"

#include <algorithm>
#include <cerrno>
#include <optional>

namespace tln::fuzz {

namespace {

using Problem = Outcome::Problem;

QString one(std::size_t v)
{
    return valueNames(ValueSet().set(v));
}

// --- the save's own bytes ------------------------------------------------------

// Beyond the other program's doing (and the zeros a write past the end of a
// file cut short puts before it), the save changed only values' bytes, and
// each value is whole: as the other program left it or as saved.
QString onlyValuesWhole(const SaveWatch &w)
{
    const QByteArray &end = w.ended, &others = w.others;
    if (end.size() != others.size())
        return QStringLiteral("the save left the file %1 bytes long, the other program %2")
            .arg(end.size())
            .arg(others.size());
    for (qsizetype i = 0; i < end.size(); ++i)
        if (end[i] != others[i] && valueAt(i) < 0)
            return QStringLiteral("byte %1, which is no value's, changed from %2 to %3")
                .arg(i)
                .arg(static_cast<quint8>(others[i]))
                .arg(static_cast<quint8>(end[i]));
    const Reading *plan = w.planned();
    for (std::size_t v = 0; v < ValueCount; ++v) {
        const QByteArrayView now = valueBytes(end, v);
        if (now.isEmpty() || now == valueBytes(others, v)
            || (plan && now == valueBytes(w.saved(), v)))
            continue;
        if (!w.contended[v])
            return QStringLiteral("%1 is torn: neither as it was nor as saved").arg(one(v));
        // The other program wrote into it while the save ran: each byte is
        // the other program's, or the save's (as read, for a put-back, or as
        // saved).
        for (qint64 b = ValueSpans[v].offset; b < ValueSpans[v].end(); ++b)
            if (end[b] != others[b]
                && !(plan && (end[b] == plan->image[b] || end[b] == w.saved()[b])))
                return QStringLiteral("byte %1 of %2 is %3, which neither the other program nor "
                                      "the save put there")
                    .arg(b)
                    .arg(one(v))
                    .arg(static_cast<quint8>(end[b]));
    }
    return {};
}

// Whether the save left the file as it found it: where it differs from what
// the other program left, a write of the save overwrote the other program's
// bytes with those the save had read there (a put-back).
bool asItWas(const SaveWatch &w)
{
    const Reading *plan = w.planned();
    if (w.grew || w.ended.size() != w.others.size())
        return false;
    for (qsizetype i = 0; i < w.ended.size(); ++i)
        if (w.ended[i] != w.others[i]
            && !(plan && i < plan->image.size() && w.ended[i] == plan->image[i]))
            return false;
    return true;
}

// --- what the save had to say ------------------------------------------------

// The file layer's reason, where what happened explains it: the injected
// input/output error, a cut, another file renamed over the path.
QString causeExplained(const SaveWatch &w, const Outcome &o)
{
    const file::Result &cause = o.cause();
    if ((cause.why == file::Why::System && cause.errorNumber == EIO && w.injectedFault())
        || (cause.why == file::Why::EndedEarly && w.resized) || (cause.gone() && w.renamedAt != 0))
        return {};
    return QStringLiteral("nothing that happened explains the reason of %1").arg(outcomeFacts(o));
}

// What the watch saw once the save had read the file whole and decided to
// write: the rules' facts, and what they make of the outcome.
struct AfterWrites {
    ValueSet edits; // what the save meant to change
    bool wrote = false; // a write reached the file
    bool writeFailed = false; // an injected fault failed a write or the flush
    bool unread = false; // one failed a read or a check after the first reading
    bool gone = false; // the path no longer names the save's file
    bool tooShort = false; // the file read back ends before the values
    qint64 sizeBefore = 0, sizeNow = -1;
    ValueSet stored, waiting, others;
    bool between = false;
    bool asSaved = false; // the stretches read back are the bytes expected, the length too

    bool known() const { return !unread && !tooShort; }
    QString text() const
    {
        if (unread)
            return QStringLiteral("was not read back");
        return QStringLiteral("was %1 bytes long, then %2, %3")
            .arg(sizeBefore)
            .arg(sizeNow)
            .arg(tooShort ? QStringLiteral("too short")
                          : QStringLiteral("holding as saved %1, not %2, others changed %3%4")
                                .arg(valueNames(stored), valueNames(waiting), valueNames(others),
                                    between ? QStringLiteral(", bytes between") : QString()));
    }
};

AfterWrites afterWrites(const SaveWatch &w)
{
    AfterWrites a;
    const QByteArray &plan = w.planned()->image, &saved = w.saved();
    a.edits = valuesThatDiffer(plan, saved);
    a.wrote = w.wroteAny();
    a.writeFailed = w.faultAt({"write", "flush"});
    a.gone = !w.namedAtEnd;
    // A file gone from the path after a failed write is not read back: what
    // the write left in it is unknown.
    a.unread = w.faultAt({"read", "check"}, true) || (a.gone && a.writeFailed);
    a.sizeBefore = w.sizeAtFirstCheck;
    const Reading *back = w.readBack();
    a.sizeNow = back ? w.sizeCheckedAfter(back->firstStep) : -1;
    a.tooShort = !back || !back->covered || a.sizeNow < MinimumStateSize;
    if (a.tooShort)
        return a;
    const QByteArray &now = back->image;
    a.stored = a.edits & ~valuesThatDiffer(now, saved);
    a.waiting = a.edits & ~a.stored;
    a.others = valuesThatDiffer(now, plan) & ~a.edits;
    for (const Region &r : ReadRegions)
        for (qint64 at = r.offset; at < r.end(); ++at)
            a.between = a.between || (now[at] != saved[at] && valueAt(at) < 0);
    a.asSaved = (a.stored == a.edits) && a.others.none() && !a.between && a.sizeNow == a.sizeBefore;
    return a;
}

// The outcome the rules give once the save decided to write.
Problem problemAfterWrites(const AfterWrites &a)
{
    if (a.unread)
        return a.edits.none() ? Problem::File
            : a.writeFailed   ? Problem::WriteFailed
                              : Problem::NotReadBack;
    if (a.gone)
        return a.wrote ? Problem::GoneAfterWrite : Problem::File;
    if (a.writeFailed)
        return Problem::WriteFailed;
    return a.asSaved ? Problem::None : Problem::NotAsSaved;
}

// The compression format of the head the save read first.
Compression headFormat(const SaveWatch &w)
{
    return compressionOf(
        w.readings.front().image.left(std::min<qint64>(Head.size, w.sizeAtFirstCheck)));
}

// What the save must give before it writes, from its first reading and what
// it compares with; nothing when it goes on to write.
std::optional<Problem> problemBeforeWrites(const SaveCase &c, const SaveWatch &w, ValueSet &changed)
{
    const int planEnd = w.readings.empty() ? w.steps : w.readings.front().lastStep;
    if (std::any_of(w.faultSteps.begin(), w.faultSteps.end(), [&](int s) { return s <= planEnd; })
        || w.readings.empty())
        return Problem::File;
    // A read that found the file ending early; then the head, as far as the
    // file went at its check; then the length.
    if (!w.readings.front().covered)
        return Problem::File;
    if (headFormat(w) != Compression::None)
        return Problem::Compressed;
    if (w.sizeAtFirstCheck < MinimumStateSize)
        return Problem::TooShort;
    const Baseline *with = c.agreed ? c.agreed : c.reference;
    if (!with)
        return std::nullopt;
    if (with->identity.device != w.device)
        return Problem::OtherDevice;
    if (with->identity.inode != w.inode)
        return Problem::OtherFile;
    for (std::size_t v = 0; v < ValueCount; ++v)
        changed[v] = !with->unknown[v]
            && valueBytes(w.planned()->image, v) != with->bytes.view(ValueSpans[v]);
    if (changed.any())
        return Problem::ValuesChanged;
    return std::nullopt;
}

// --- the boxes and the next reference -----------------------------------------

// What a box shows of the value a file holds: the stored value, held at the
// box's limit.
QString shownOf(const QByteArray &image, std::size_t i)
{
    const Field &f = FieldMap[i];
    return QString::number(std::min<qint64>(testing::fieldValue(image, f), f.limit));
}

// Boxes in show display the file read back; the others keep what was typed.
QString boxesAfter(
    const SaveCase &c, const HeadlessControls &controls, const QByteArray &image, ValueSet show)
{
    for (std::size_t i = 0; i < FieldCount; ++i) {
        const QString want = show[i] ? shownOf(image, i) : c.typed.at(static_cast<qsizetype>(i));
        if (controls.text(FieldMap[i]) != want)
            return QStringLiteral("%1 shows %2, expected %3 (%4)")
                .arg(QString::fromLatin1(FieldMap[i].box), quoted(controls.text(FieldMap[i])),
                    quoted(want), show[i] ? QStringLiteral("the file") : QStringLiteral("typed"));
    }
    return {};
}

// Rule 3: the next reference follows a value only where its box shows the
// file's bytes; an edit still waiting keeps the old reference; values a
// write reached that could not be read back are not asked about.
QString nextReference(const SaveCase &c, const SaveWatch &w, const AfterWrites &a, const Outcome &o,
    const HeadlessControls &controls)
{
    if (!o.baseline())
        return QStringLiteral("a save that wrote, or tried to, gave no next reference");
    const Baseline &next = *o.baseline();
    const ValueSet wasUnknown = c.reference ? c.reference->unknown : ValueSet();
    const auto old = [&](std::size_t v) {
        return c.reference ? c.reference->bytes.view(ValueSpans[v])
                           : valueBytes(w.planned()->image, v);
    };
    const QByteArray *now = a.known() ? &w.readBack()->image : nullptr;
    // Only a read-back that failed leaves the edits a write reached unasked;
    // a file cut short keeps its reference, and the next save refuses it.
    const ValueSet least
        = now ? ValueSet() : wasUnknown | (a.unread ? a.edits & w.written : ValueSet());
    const ValueSet most = now ? wasUnknown & a.waiting : wasUnknown | a.edits;
    if ((next.unknown & least) != least || (next.unknown & ~most).any())
        return QStringLiteral("the values left unasked are %1, not at least %2 and at most %3")
            .arg(valueNames(next.unknown), valueNames(least), valueNames(most));
    if (now
        && (next.identity.device != w.device || next.identity.inode != w.inode
            || next.identity.size != a.sizeNow))
        return QStringLiteral("the next reference is not of the file read back");
    // What each box would store: the file's bytes where it shows them.
    const QByteArray boxed
        = now ? expectedAfterSave(*now, testing::boxTexts(controls), false) : QByteArray();
    for (std::size_t v = 0; v < ValueCount; ++v) {
        const bool follows = now && !a.waiting[v];
        const QByteArrayView ref = next.bytes.view(ValueSpans[v]);
        if (ref != (follows ? valueBytes(*now, v) : old(v)))
            return QStringLiteral("the next reference of %1 is not %2")
                .arg(
                    one(v), follows ? QStringLiteral("the file's") : QStringLiteral("the old one"));
        if (follows && v < FieldCount && ref != old(v) && valueBytes(boxed, v) != ref
            && controls.text(FieldMap[v]) != shownOf(*now, v))
            return QStringLiteral("the next reference of %1 follows the file, but its box does "
                                  "not show it")
                .arg(one(v));
    }
    return {};
}

// --- each outcome ----------------------------------------------------------------

QString judgeBeforeWrites(
    const SaveCase &c, const SaveWatch &w, const Outcome &o, Problem want, ValueSet changed)
{
    switch (want) {
    case Problem::File:
        return causeExplained(w, o);
    case Problem::TooShort: {
        const Baseline *r = c.reference;
        const bool cut = r && r->identity.device == w.device && r->identity.inode == w.inode
            && r->identity.size > w.sizeAtFirstCheck;
        if (o.size() != w.sizeAtFirstCheck || o.sizeBefore() != (cut ? r->identity.size : 0))
            return QStringLiteral("a file of %1 bytes was refused as too short: %2")
                .arg(w.sizeAtFirstCheck)
                .arg(outcomeFacts(o));
        return {};
    }
    case Problem::Compressed:
        if (o.compression() != headFormat(w))
            return QStringLiteral("the format named is not the file's: %1").arg(outcomeFacts(o));
        return {};
    default: // the question: the snapshot is what the save found, and nothing else
        if (want == Problem::ValuesChanged && o.values() != changed)
            return QStringLiteral("another program changed %1, but the save said %2")
                .arg(valueNames(changed), outcomeFacts(o));
        if (!baselineIs(o, w.planned()->image, w.device, w.inode) || o.baseline()->unknown.any())
            return QStringLiteral("the question's snapshot is not what the save found");
        return {};
    }
}

QString judgeAfterWrites(const SaveCase &c, const SaveWatch &w, const AfterWrites &a,
    const Outcome &o, const HeadlessControls &controls)
{
    const Found &f = o.found();
    const Reading *back = w.readBack();
    if (!o.ok() && o.problem() != Problem::NotAsSaved)
        if (QString e = causeExplained(w, o); !e.isEmpty())
            return e;
    if (o.problem() == Problem::File || o.problem() == Problem::GoneAfterWrite)
        return boxesAfter(c, controls, {}, ValueSet());
    // The facts, value by value.
    const ValueSet reached = a.edits & w.written;
    const bool agree = f.unread == a.unread && f.tooShort == (a.tooShort && !a.unread)
        && (a.unread ? (f.unchecked & reached) == reached && (f.unchecked & ~a.edits).none()
                     : f.sizeBefore == a.sizeBefore && f.sizeNow() == a.sizeNow)
        && (!a.known()
            || (f.stored == a.stored && f.waiting == a.waiting && f.others == a.others
                && f.between == a.between && sameReading(f.now, back->image)));
    if (!agree)
        return QStringLiteral("the save said %1, but the file %2 (a write reached %3)")
            .arg(outcomeFacts(o), a.text(), valueNames(reached));
    // The boxes: all show the file after "Saved!"; otherwise the edits it
    // holds and the values another program changed do, and the rest keep
    // what was typed.
    const ValueSet show = !a.known() ? ValueSet() : o.ok() ? ~ValueSet() : a.stored | a.others;
    if (QString e = boxesAfter(c, controls, a.known() ? back->image : QByteArray(), show);
        !e.isEmpty())
        return QStringLiteral("after %1: %2").arg(outcomeFacts(o), e);
    if (QString e = nextReference(c, w, a, o, controls); !e.isEmpty())
        return QStringLiteral("after %1: %2").arg(outcomeFacts(o), e);
    return {};
}

} // namespace

QString judgeSave(
    const SaveCase &c, const SaveWatch &w, const Outcome &saved, const HeadlessControls &controls)
{
    if (!w.failure.isEmpty())
        return w.failure;
    if (controls.busy())
        return QStringLiteral("the busy pointer stayed on after a save");
    if (!saved.ok() && (saved.message().isEmpty() || !namesFile(saved, c.path)))
        return QStringLiteral("a save that did not succeed gave no message naming the file: %1")
            .arg(outcomeFacts(saved));
    if (QString e = onlyValuesWhole(w); !e.isEmpty())
        return QStringLiteral("after a save that gave %1: %2").arg(outcomeFacts(saved), e);
    if (saved.message().contains(QStringLiteral("The file was not changed.")) && !asItWas(w))
        return QStringLiteral("a save said the file was not changed, but it changed it: %1")
            .arg(outcomeFacts(saved));

    ValueSet changed;
    if (const std::optional<Problem> refused = problemBeforeWrites(c, w, changed)) {
        if (saved.problem() != *refused)
            return QStringLiteral("the save had to give problem %1 before writing, but gave %2")
                .arg(static_cast<int>(*refused))
                .arg(outcomeFacts(saved));
        if (w.written.any() || w.grew || w.ended != w.others)
            return QStringLiteral("a save that gave %1 wrote").arg(outcomeFacts(saved));
        if (testing::boxTexts(controls) != c.typed)
            return QStringLiteral("a save that gave %1 changed the boxes").arg(outcomeFacts(saved));
        return judgeBeforeWrites(c, w, saved, *refused, changed);
    }
    const AfterWrites a = afterWrites(w);
    if (const Problem want = problemAfterWrites(a); saved.problem() != want)
        return QStringLiteral("after the writes the save had to give problem %1, but gave %2")
            .arg(static_cast<int>(want))
            .arg(outcomeFacts(saved));
    return judgeAfterWrites(c, w, a, saved, controls);
}

} // namespace tln::fuzz
