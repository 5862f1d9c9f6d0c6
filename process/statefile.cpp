#include "statefile.h"

#include "hexconv.h"
#include "numbers.h"

#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <cerrno>
#include <numeric>
#include <optional>
#include <vector>

namespace tln {

namespace {

using file::Result;
using file::StateFile;
using Problem = Outcome::Problem;

// --- Reading ---------------------------------------------------------------

// What reading an open file gave: the file as it is, or why it is no save
// state the editor may touch.
struct Reading {
    Baseline seen;
    Problem problem = Problem::None;
    Result cause;
    Compression compression = Compression::None;

    bool ok() const { return problem == Problem::None; }

    // The outcome of a routine that stops at this reading. A save whose file
    // loaded at a greater length says how long it was then.
    Outcome refuse(Outcome outcome, const Baseline *loaded = nullptr) const
    {
        const bool cut = loaded && loaded->identity.sameFileAs(seen.identity)
            && loaded->identity.size > seen.identity.size;
        return outcome.problem(problem)
            .cause(cause)
            .size(seen.identity.size, cut ? loaded->identity.size : 0)
            .compression(compression);
    }
};

// Reads the bytes the editor needs and checks that they are a save state:
// the head first, as far as the file goes, so that a compressed file is
// named as such however short it is; then the length; then the stretches
// that hold the values. Nothing else of the file is read, so the cost does
// not grow with its size.
Reading readFile(StateFile &f)
{
    Reading r;
    const auto failed = [&r](const Result &cause) {
        r.problem = Problem::File;
        r.cause = cause;
        return r;
    };
    if (const Result check = f.identity(r.seen.identity); !check.ok())
        return failed(check);
    const qint64 head = std::min(Head.size, r.seen.identity.size);
    if (const Result read = f.readAt(Head.offset, r.seen.bytes.data(Head), head); !read.ok())
        return failed(read);
    if (const Compression c = CompressionOf(r.seen.bytes, head); c != Compression::None) {
        r.problem = Problem::Compressed;
        r.compression = c;
        return r;
    }
    if (r.seen.identity.size < MinimumStateSize) {
        r.problem = Problem::TooShort;
        return r;
    }
    for (const Region &region : SaveRegions) {
        if (const Result read = f.readAt(region.offset, r.seen.bytes.data(region), region.size);
            !read.ok())
            return failed(read);
    }
    return r;
}

// A save refused for permission (at its open, its lock or when it asks to
// write) may be into a file whose VirtualStore copy an older game uses
// instead.
Outcome withCopyNote(Outcome outcome)
{
    const Result &cause = outcome.cause();
    if (outcome.action() == Outcome::Action::Save
        && (outcome.problem() == Problem::File || outcome.problem() == Problem::WriteFailed)
        && cause.why == file::Why::System && cause.errorNumber == EACCES)
        outcome.virtualStoreCopy(file::virtualStoreCopyOf(outcome.path()));
    return outcome;
}

// A failed step of the file layer.
Outcome fileFailed(Outcome outcome, const Result &cause)
{
    return withCopyNote(outcome.problem(Problem::File).cause(cause));
}

// Sets the boxes of the fields in show to the values state holds.
void showFields(EditorControls &controls, const StateBytes &state, ValueSet show = ~ValueSet{})
{
    const FieldValues values = ReadFields(state);
    for (std::size_t i = 0; i < FieldCount; ++i) {
        if (show[i])
            controls.setText(FieldMap[i], DecimalText(values[i]));
    }
}

// --- Deciding ----------------------------------------------------------------

// Whether a save may write over the file it now finds. It may when the file
// is the one the user saw, with the values the user saw; bytes between the
// values and the time stamps may differ, as a save keeps those anyway.
// Values an earlier failed save left unknown are the editor's own doing and
// are not asked about.
Outcome decide(Outcome outcome, const Baseline *expected, const Baseline &now)
{
    if (!expected)
        return outcome;
    // A file's identity is its device (on Windows its volume) and its
    // number there. A disk mounted again gets a new device number, so
    // another device is not called another file.
    if (expected->identity.device != now.identity.device)
        return outcome.problem(Problem::OtherDevice).baseline(now);
    if (!expected->identity.sameFileAs(now.identity))
        return outcome.problem(Problem::OtherFile).baseline(now);
    if (const ValueSet changed = differingValues(expected->bytes, now.bytes) & ~expected->unknown;
        changed.any())
        return outcome.problem(Problem::ValuesChanged).values(changed).baseline(now);
    return outcome;
}

// --- Writing -------------------------------------------------------------

// What writing the changed values did.
struct Writing {
    ValueSet changed; // the values the save meant to change: the user's edits
    Result cause; // why a write or the flush failed, if one did
    std::vector<Region> reached; // runs that a write moved bytes into

    bool ok() const { return cause.ok(); }
    // The edits a write reached.
    ValueSet touched() const
    {
        ValueSet set;
        for (std::size_t i = 0; i < ValueCount; ++i) {
            set[i]
                = changed[i] && std::any_of(reached.begin(), reached.end(), [&](const Region &r) {
                      return r.holds(ValueSpans[i].offset, ValueSpans[i].size);
                  });
        }
        return set;
    }
};

// Writes every run from state, stopping at the first failure; records which
// runs a write reached, that is moved any byte into.
Result writeRuns(StateFile &f, const std::vector<Region> &runs, const StateBytes &state,
    std::vector<Region> &reached)
{
    for (const Region &run : runs) {
        const Result w = f.writeAt(run.offset, state.view(run).data(), run.size);
        if (w.transferred > 0)
            reached.push_back(run);
        if (!w.ok())
            return w;
    }
    return {};
}

// Writes the values that change from old to saved and flushes. If a write
// or the flush fails after a write reached the file, puts the old bytes back
// and flushes again; the read-back then tells what the file holds.
Writing writeValues(StateFile &f, const StateBytes &old, const StateBytes &saved)
{
    Writing w;
    w.changed = differingValues(old, saved);
    const std::vector<Region> runs = ChangedRuns(old, saved);
    if (runs.empty())
        return w;
    // Write access, for the writes, the flush and a put-back, and the
    // length the read-back takes; the caller ends it.
    if (w.cause = f.beginWriting(); !w.ok())
        return w;
    w.cause = writeRuns(f, runs, saved, w.reached);
    if (w.ok())
        w.cause = f.flush();
    if (w.ok() || w.reached.empty())
        return w;
    // The values are small and each lies in one sector, so this rarely fails
    // where the save did.
    std::vector<Region> rewritten;
    if (writeRuns(f, w.reached, old, rewritten).ok())
        (void)f.flush();
    return w;
}

// --- After the writes ----------------------------------------------------

// The file as the save left it, read under the lock after the writes: the
// stretches, then its length and whether the path still names it.
struct ReadBack {
    StateBytes bytes;
    bool complete = true; // false: the file ends before the values
    file::Identity identity; // taken after the reads
    Result cause; // why it could not be read
    Result named; // whether the path still names it
};

ReadBack readBack(StateFile &f)
{
    ReadBack back;
    for (const Region &region : ReadRegions) {
        const Result read = f.readAt(region.offset, back.bytes.data(region), region.size);
        if (read.why == file::Why::EndedEarly) {
            back.complete = false;
            break;
        }
        if (!read.ok()) {
            back.cause = read;
            return back;
        }
    }
    back.cause = f.identityAndName(back.identity, back.named);
    return back;
}

// What the file holds after the writes, value by value, against what the
// save meant to leave (saved) and what it found before writing (old).
Found compare(const ReadBack &back, const StateBytes &old, const StateBytes &saved,
    const Writing &w, qint64 sizeBefore)
{
    Found found;
    found.now = back.bytes;
    found.sizeBefore = sizeBefore;
    found.identity = back.identity;
    found.tooShort = !back.complete || found.sizeNow() < MinimumStateSize;
    found.waiting = w.changed;
    if (found.tooShort)
        return found;
    found.stored = w.changed & ~differingValues(back.bytes, saved);
    found.waiting &= ~found.stored;
    found.others = differingValues(back.bytes, old) & ~w.changed;
    StateBytes betweenOnly = back.bytes; // the bytes read, with the values as saved
    for (const Region &span : ValueSpans)
        std::copy_n(saved.view(span).data(), span.size, betweenOnly.data(span));
    found.between = betweenOnly != saved;
    return found;
}

// The whole decision after the writes: "Saved!" only when the path still
// names the file, the stretches read back are the bytes expected and the
// length is as it was; otherwise what is true and known.
Outcome settle(Outcome outcome, const Writing &w, const ReadBack &back, const Baseline &old,
    const StateBytes &saved)
{
    const bool wrote = !w.reached.empty();
    // The file written to that is no longer at the path: its values went
    // into it.
    if (back.cause.ok() && back.named.gone() && w.ok())
        return outcome.problem(wrote ? Problem::GoneAfterWrite : Problem::File).cause(back.named);
    if (!back.cause.ok() || !back.named.ok()) {
        const Result why = back.cause.ok() ? back.named : back.cause;
        if (w.changed.none()) // nothing was to be written: a failed step
            return outcome.problem(Problem::File).cause(why);
        Found unread;
        unread.unread = true;
        unread.unchecked = w.touched();
        outcome.found(unread);
        if (!w.ok())
            return outcome.problem(Problem::WriteFailed).cause(w.cause);
        return outcome.problem(Problem::NotReadBack).cause(why);
    }
    const Found found = compare(back, old.bytes, saved, w, old.identity.size);
    outcome.found(found);
    if (!w.ok())
        return outcome.problem(Problem::WriteFailed).cause(w.cause);
    if (!found.asSaved())
        return outcome.problem(Problem::NotAsSaved);
    return outcome;
}

// What the next save compares with, value by value: a value follows the
// file only where its box shows what the file holds; an edit still waiting
// in its box keeps its old reference, and the values a write reached that
// could not be read back are not asked about.
Baseline nextReference(const Outcome &outcome, const Baseline &reference)
{
    Baseline next = reference;
    const Found &found = outcome.found();
    next.unknown |= found.unchecked;
    if (!found.known())
        return next;
    const ValueSet keep = found.waiting;
    next.identity = found.identity;
    next.bytes = found.now;
    next.unknown &= keep;
    for (std::size_t i = 0; i < ValueCount; ++i) {
        if (keep[i])
            std::copy_n(reference.bytes.view(ValueSpans[i]).data(), ValueSpans[i].size,
                next.bytes.data(ValueSpans[i]));
    }
    return next;
}

// --- Values ----------------------------------------------------------------

void putByte(StateBytes &state, qint64 offset, int value)
{
    state.set(offset, static_cast<quint8>(value));
}

// Anything that is not a number at all (NaN fails every comparison) is 0.
double orZero(double value)
{
    return value >= 0 ? value : 0.0;
}

// Maximum stamina is stored as 100 or 200: up to 100 is 100, above is 200.
int staminaStep(double value)
{
    return orZero(value) <= StaminaLow ? StaminaLow : StaminaHigh;
}

int roundedByte(double value)
{
    value = orZero(value);
    return static_cast<int>(std::clamp(RoundHalfEven(value), 0.0, 255.0));
}

// A byte of a signature: any value from low to high.
struct ByteRange {
    int low;
    int high;
};
constexpr ByteRange is(int b)
{
    return {b, b};
}

// The signatures that compressed files begin with. Each is a guard, not a
// header check: no save state of the game begins like any of them.
struct Signature {
    Compression format;
    std::array<ByteRange, 6> bytes;
    int size;
};
inline constexpr std::array<Signature, 8> Signatures{{
    {Compression::Zstandard, {is(0x28), is(0xB5), is(0x2F), is(0xFD)}, 4},
    // A skippable frame, which pzstd and others write first; LZ4 has them too.
    {Compression::ZstandardOrLz4, {ByteRange{0x50, 0x5F}, is(0x2A), is(0x4D), is(0x18)}, 4},
    {Compression::Lz4, {is(0x04), is(0x22), is(0x4D), is(0x18)}, 4},
    {Compression::Lz4, {is(0x02), is(0x21), is(0x4C), is(0x18)}, 4}, // the legacy frame
    {Compression::Gzip, {is(0x1F), is(0x8B), is(0x08)}, 3}, // 8: deflate, gzip's one method
    {Compression::Xz, {is(0xFD), is(0x37), is(0x7A), is(0x58), is(0x5A), is(0x00)}, 6},
    {Compression::Bzip2, {is(0x42), is(0x5A), is(0x68), ByteRange{'1', '9'}}, 4}, // BZh1..BZh9
    {Compression::Zip, {is(0x50), is(0x4B), is(0x03), is(0x04)}, 4},
}};
static_assert(std::all_of(
    Signatures.begin(), Signatures.end(), [](const Signature &s) { return s.size <= Head.size; }));

} // namespace

FieldValues ReadFields(const StateBytes &state)
{
    FieldValues values{};
    for (std::size_t i = 0; i < FieldCount; ++i) {
        const Field &field = FieldMap[i];
        if (field.width() == Width::Byte) {
            const quint8 byteBuf = state.at(field.offset);
            values[i] = byteBuf;
        } else {
            // Stored little-endian and read as a signed word, then made
            // unsigned through its hex text: 0xFFFF is 65535, not -1.
            const qint16 wordBuf = static_cast<qint16>(
                static_cast<quint16>(state.at(field.offset) | (state.at(field.offset + 1) << 8)));
            values[i] = WordToUnsigned(wordBuf);
        }
    }
    return values;
}

SaveInput SaveInputOf(const EditorControls &controls)
{
    SaveInput input;
    for (std::size_t i = 0; i < FieldCount; ++i)
        input.texts[i] = controls.text(FieldMap[i]);
    input.maxOutMoney = controls.maxOutMoney();
    return input;
}

void ApplySave(const SaveInput &input, StateBytes &state)
{
    const auto store = [&](Stored kind) {
        for (std::size_t i = 0; i < FieldCount; ++i) {
            const Field &f = FieldMap[i];
            if (f.stored != kind)
                continue;
            const double value = NumericValue(input.texts[i]);
            switch (kind) {
            case Stored::StaminaStep:
                putByte(state, f.offset, staminaStep(value));
                break;
            case Stored::Byte:
                putByte(state, f.offset, roundedByte(value));
                break;
            case Stored::Word:
                PutWord(state, f.offset, value);
                break;
            }
        }
    };
    store(Stored::StaminaStep);
    store(Stored::Byte);
    if (input.maxOutMoney) {
        for (const MoneyCopy &copy : MoneyBlock) {
            PutWord(state, copy.offset, MoneyLowWord);
            putByte(state, copy.offset + 2, MoneyHighByte);
        }
    }
    store(Stored::Word);
}

bool PutWord(StateBytes &state, qint64 offset, double value)
{
    if (!StateBytes::holds(offset, 2))
        return false;
    const auto word = static_cast<quint32>(std::clamp(RoundHalfEven(orZero(value)), 0.0, 65535.0));
    // Cut the four-digit hex text in two: "03E7" is high 0x03, low 0xE7.
    const HexDigits h = FourDigit(HexText(word));
    const qint64 high = HexToUnsigned(h.view().left(2));
    const qint64 low = HexToUnsigned(h.view().right(2));
    putByte(state, offset, static_cast<int>(low));
    putByte(state, offset + 1, static_cast<int>(high));
    return true;
}

std::vector<Region> ChangedRuns(const StateBytes &before, const StateBytes &after)
{
    // The values in the order they lie in the file, so that neighbours join.
    static constexpr std::array<std::size_t, ValueCount> byOffset = [] {
        std::array<std::size_t, ValueCount> order{};
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) {
            return ValueSpans[a].offset < ValueSpans[b].offset;
        });
        return order;
    }();
    const ValueSet changed = differingValues(before, after);
    std::vector<Region> runs;
    for (const std::size_t i : byOffset) {
        if (!changed[i])
            continue;
        const Region &s = ValueSpans[i];
        if (!runs.empty() && runs.back().end() == s.offset)
            runs.back().size += s.size;
        else
            runs.push_back(s);
    }
    return runs;
}

Compression CompressionOf(const StateBytes &state, qint64 headBytes)
{
    for (const Signature &s : Signatures) {
        bool matches = s.size <= headBytes;
        for (int i = 0; i < s.size && matches; ++i) {
            const int b = state.at(Head.offset + i);
            matches = b >= s.bytes[i].low && b <= s.bytes[i].high;
        }
        if (matches)
            return s.format;
    }
    return Compression::None;
}

Outcome LoadState(EditorControls &controls, const QString &path)
{
    Outcome outcome(Outcome::Action::Load, path);
    if (path.isEmpty())
        return outcome.problem(Problem::NoFile);
    controls.setBusy(true);
    const auto restore = qScopeGuard([&controls] { controls.setBusy(false); });

    // Every field is read before any box changes, so a failed load leaves
    // the boxes as they were.
    Reading read;
    {
        StateFile f;
        if (const Result opened = f.open(path, StateFile::Access::Read); !opened.ok())
            return fileFailed(outcome, opened);
        if (const Result locked = f.lock(StateFile::LockKind::Shared); !locked.ok())
            return fileFailed(outcome, locked);
        if (read = readFile(f); !read.ok())
            return read.refuse(outcome);
    }
    showFields(controls, read.seen.bytes);
    return outcome.baseline(read.seen).virtualStoreCopy(file::virtualStoreCopyOf(path));
}

Outcome SaveState(EditorControls &controls, const QString &path, const Baseline *reference,
    const Baseline *agreed)
{
    Outcome outcome(Outcome::Action::Save, path);
    if (path.isEmpty())
        return outcome.problem(Problem::NoFile);
    controls.setBusy(true);
    const auto restore = qScopeGuard([&controls] { controls.setBusy(false); });

    // Everything the save needs from the window, taken before the file is
    // touched.
    const SaveInput input = SaveInputOf(controls);

    Baseline old;
    {
        // Open and lock.
        StateFile f;
        if (const Result opened = f.open(path, StateFile::Access::ReadWrite); !opened.ok())
            return fileFailed(outcome, opened);
        if (const Result locked = f.lock(StateFile::LockKind::Exclusive); !locked.ok())
            return fileFailed(outcome, locked);

        // Read what the file holds now, under the lock, and decide: against
        // the state the user agreed to overwrite, else the reference.
        const Reading now = readFile(f);
        if (!now.ok())
            return now.refuse(outcome, reference);
        if (outcome = decide(outcome, agreed ? agreed : reference, now.seen); !outcome.ok())
            return outcome;
        old = now.seen;

        // Write, then read back and settle what the file holds, still under
        // the lock, so the boxes and the next reference show this save and
        // nothing else.
        StateBytes saved = old.bytes;
        ApplySave(input, saved);
        const auto writeAccess = qScopeGuard([&f] { f.endWriting(); });
        const Writing wrote = writeValues(f, old.bytes, saved);
        outcome = withCopyNote(settle(outcome, wrote, readBack(f), old, saved));
    }
    // The boxes show the file as saved; otherwise the edits it holds, shown
    // as stored, and what another program changed, while an edit the file
    // does not hold waits in its box to be saved again. The reference
    // follows the boxes.
    const Found &found = outcome.found();
    switch (outcome.problem()) {
    case Problem::None:
    case Problem::NotAsSaved:
    case Problem::WriteFailed:
    case Problem::NotReadBack:
        if (found.known())
            showFields(
                controls, found.now, outcome.ok() ? ~ValueSet{} : found.stored | found.others);
        outcome.baseline(nextReference(outcome, reference ? *reference : old));
        break;
    default:
        break;
    }
    return outcome;
}

} // namespace tln
