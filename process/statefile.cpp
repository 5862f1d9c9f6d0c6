#include "statefile.h"

#include "hexconv.h"
#include "numbers.h"

#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <vector>

namespace tln {

namespace {

using file::Result;
using file::StateFile;
using Problem = Outcome::Problem;
using Holds = Outcome::Holds;

// --- Reading ---------------------------------------------------------------

// What reading an open file gave: the file as it is, or why it is no save
// state the editor may touch.
struct Reading {
    Baseline seen;
    Problem problem = Problem::None;
    Result cause;
    Compression compression = Compression::None;

    bool ok() const { return problem == Problem::None; }

    // The outcome of a routine that stops at this reading.
    Outcome refuse(Outcome outcome) const
    {
        return outcome.problem(problem)
            .cause(cause)
            .size(seen.identity.size)
            .compression(compression);
    }
};

// Checks that an open file is long enough, reads the bytes the editor needs
// and checks that they are no compressed stream. Nothing else of the file is
// read, so the cost does not grow with its size.
Reading readFile(StateFile &f)
{
    Reading r;
    if (const Result check = f.identity(r.seen.identity); !check.ok()) {
        r.problem = Problem::File;
        r.cause = check;
        return r;
    }
    if (r.seen.identity.size < MinimumStateSize) {
        r.problem = Problem::TooShort;
        return r;
    }
    for (const Region &region : ReadRegions) {
        if (const Result read = f.readAt(region.offset, r.seen.bytes.data(region), region.size);
            !read.ok()) {
            r.problem = Problem::File;
            r.cause = read;
            return r;
        }
    }
    if (const Compression c = CompressionOf(r.seen.bytes); c != Compression::None) {
        r.problem = Problem::Compressed;
        r.compression = c;
    }
    return r;
}

// A save refused for permission (at its open, its lock or when it asks to
// write) may be into a file whose VirtualStore copy an older game uses
// instead.
Outcome withCopyNote(Outcome outcome)
{
    const Result &cause = outcome.cause();
    if (outcome.action() == Outcome::Action::Save && outcome.problem() == Problem::File
        && cause.why == file::Why::System && cause.errorNumber == EACCES)
        outcome.virtualStoreCopy(file::virtualStoreCopyOf(outcome.path()));
    return outcome;
}

// A failed step of the file layer.
Outcome fileFailed(Outcome outcome, const Result &cause)
{
    return withCopyNote(outcome.problem(Problem::File).cause(cause));
}

void showFields(EditorControls &controls, const StateBytes &state)
{
    const FieldValues values = ReadFields(state);
    for (std::size_t i = 0; i < FieldCount; ++i)
        controls.setText(FieldMap[i], DecimalText(values[i]));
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
    std::vector<Region> runs; // what the save meant to write, in file order
    ValueSet changed; // the values the save meant to change
    Result cause; // why it failed, if it did
    std::vector<Region> reached; // runs that a write moved bytes into
    std::optional<Result> putBack; // how putting the old bytes back went, if it was tried

    bool ok() const { return cause.ok(); }
    // Whether the file should hold exactly the bytes it was checked with.
    bool undone() const { return !ok() && (reached.empty() || (putBack && putBack->ok())); }
    // The values a write reached.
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
// (never past the file's end).
Writing writeValues(StateFile &f, const Baseline &checked, const StateBytes &saved)
{
    Writing w;
    w.runs = ChangedRuns(checked.bytes, saved);
    w.changed = differingValues(checked.bytes, saved);
    if (w.runs.empty())
        return w;
    // The path must still name the opened file, or the save would go into a
    // file that nobody sees any more.
    if (w.cause = f.checkStillNamed(); !w.ok())
        return w;
    // Write access, for the writes, the flush and a put-back alone.
    if (w.cause = f.beginWriting(); !w.ok())
        return w;
    const auto written = qScopeGuard([&f] { f.endWriting(); });
    w.cause = writeRuns(f, w.runs, saved, w.reached);
    if (w.ok())
        w.cause = f.flush();
    if (w.ok() || w.reached.empty())
        return w;
    // The values are small and each lies in one sector, so this rarely fails
    // where the save did.
    std::vector<Region> rewritten;
    w.putBack = writeRuns(f, w.reached, checked.bytes, rewritten);
    if (w.putBack->ok())
        w.putBack = f.flush();
    return w;
}

// --- After the writes ----------------------------------------------------

bool inAny(const std::vector<Region> &runs, qint64 offset)
{
    return std::any_of(
        runs.begin(), runs.end(), [&](const Region &r) { return r.holds(offset, 1); });
}

// Every byte the save did not write reads zero from the first byte that
// differs from the expected ones up to the last run written, and nothing
// after that run differs.
bool zerosUpTo(const StateBytes &back, const StateBytes &expected,
    const std::vector<Region> &written, const Region &last)
{
    std::optional<qint64> cut;
    for (const Region &region : ReadRegions) {
        for (qint64 at = region.offset; at < region.end(); ++at) {
            const bool differs = back.at(at) != expected.at(at);
            if (!cut && differs)
                cut = at;
            if (!cut || inAny(written, at))
                continue;
            if (at < last.offset ? back.at(at) != 0 : differs)
                return false;
        }
    }
    return cut && *cut < last.offset;
}

// Whether what differs from the expected bytes is what a cut leaves when a
// later write makes the file long again: the write fills the gap from the
// cut up to itself with zeros, and the file ends where that write ends. So
// every byte the save did not write, from the first that differs up to the
// last run written, reads zero, nothing after that run differs, and where
// the system tells, the file takes less room on the disk than it did (the
// gap is a hole).
bool cutAndFilled(const Reading &back, const StateBytes &expected,
    const std::vector<Region> &written, const file::Identity &checked)
{
    if (written.empty())
        return false;
    const Region last = *std::max_element(written.begin(), written.end(),
        [](const Region &a, const Region &b) { return a.offset < b.offset; });
    const file::Identity &now = back.seen.identity;
    if (now.size != last.end() || (checked.allocated >= 0 && now.allocated >= checked.allocated))
        return false;
    return zerosUpTo(back.seen.bytes, expected, written, last);
}

// The failed save's outcome once the file was read again: which values are
// as they were, as saved or neither.
Outcome heldAfterFailure(Outcome outcome, const Writing &w, const Baseline &checked,
    const StateBytes &saved, const Reading &back)
{
    if (back.seen.bytes == checked.bytes && back.seen.identity.size == checked.identity.size)
        return outcome.holds(Holds::AsItWas);
    const ValueSet asWas = ~differingValues(back.seen.bytes, checked.bytes);
    const ValueSet asSaved = ~differingValues(back.seen.bytes, saved);
    const ValueSet neither = ~(asWas | asSaved);
    if (neither.any())
        return outcome.holds(Holds::Mixed, neither);
    const ValueSet savedNow = w.changed & ~asWas;
    if (savedNow.none())
        return outcome.holds(Holds::ValuesAsTheyWere);
    if (savedNow == w.changed)
        return outcome.holds(Holds::Saved);
    return outcome.holds(Holds::PartlySaved, savedNow);
}

// Everything after the writes, still under the lock: confirms the file's
// length, reads the stretches back, compares them with what the save
// expects (the bytes read before writing, with the values written in
// place) and decides what the file holds. The outcome carries what the next
// save compares with: the file as read back, or where it could not be read,
// the bytes expected with the values the save wrote to marked unknown, so
// that the editor's own writes never lead to the question.
Outcome settle(Outcome outcome, StateFile &f, const Baseline &checked, const StateBytes &saved,
    const Writing &w, Reading &back)
{
    if (w.cause.gone() && w.reached.empty()) // found before writing: nothing was written
        return outcome.problem(Problem::File).cause(w.cause);
    back = readFile(f);
    const Result named = f.checkStillNamed();
    if (w.putBack)
        outcome.putBackCause(*w.putBack);

    // The path no longer leads to the file the save opened. (After a failed
    // write, what that file holds is said below.)
    if (named.gone() && w.runs.empty()) // nothing to write: nothing was written
        return outcome.problem(Problem::File).cause(named);
    if (named.gone() && w.ok())
        return outcome.problem(Problem::GoneAfterWrite).cause(named);

    // Not read back: nothing can be checked.
    const bool shorter = back.problem == Problem::TooShort
        || (back.problem == Problem::File && back.cause.why == file::Why::EndedEarly)
        || (back.ok() && back.seen.identity.size < checked.identity.size);
    const bool unread = !back.ok() && !shorter && back.problem != Problem::Compressed;
    if (unread || (!named.ok() && !named.gone() && !shorter)) {
        const Result why = unread ? back.cause : named;
        if (w.ok() && !w.runs.empty())
            return outcome.problem(Problem::NotReadBack)
                .cause(why)
                .baseline(Baseline{checked.identity, saved, w.changed});
        if (w.reached.empty()) // no byte was written
            return outcome.problem(Problem::File)
                .cause(w.ok() ? why : w.cause)
                .holds(Holds::AsItWas);
        return outcome.problem(Problem::File)
            .cause(w.cause)
            .holds(Holds::Unknown, w.touched())
            .readBackCause(why)
            .baseline(Baseline{checked.identity, checked.bytes, w.touched()});
    }

    // Cut short: what the file held is gone, however the values stand.
    if (shorter) {
        if (back.ok())
            outcome.baseline(back.seen);
        return outcome.problem(Problem::CutShortDuringSave).size(back.seen.identity.size);
    }
    outcome.baseline(back.seen);
    // Another program gave the file a compressed stream's head meanwhile.
    if (back.problem == Problem::Compressed && w.ok())
        return outcome.problem(Problem::NotReadBack).compression(back.compression);

    // Compare what was read back with what the save expects.
    const StateBytes &expected = w.ok() ? saved : checked.bytes;
    if ((w.ok() || w.undone()) && back.seen.bytes != expected
        && cutAndFilled(back, expected, w.reached, checked.identity))
        return outcome.problem(Problem::CutShortDuringSave).size(back.seen.identity.size);
    if (!w.ok())
        return heldAfterFailure(
            outcome.problem(Problem::File).cause(w.cause), w, checked, saved, back);
    if (const ValueSet differ = differingValues(back.seen.bytes, saved); differ.any())
        return outcome.problem(Problem::ChangedDuringSave).values(differ, w.changed & ~differ);
    return outcome;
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
    const QString h = FourDigit(HexText(word));
    const qint64 high = HexToUnsigned(QStringView(h).left(2));
    const qint64 low = HexToUnsigned(QStringView(h).right(2));
    putByte(state, offset, static_cast<int>(low));
    putByte(state, offset + 1, static_cast<int>(high));
    return true;
}

std::vector<Region> ChangedRuns(const StateBytes &before, const StateBytes &after)
{
    std::vector<Region> spans;
    const ValueSet changed = differingValues(before, after);
    for (std::size_t i = 0; i < ValueCount; ++i) {
        if (changed[i])
            spans.push_back(ValueSpans[i]);
    }
    std::sort(spans.begin(), spans.end(),
        [](const Region &a, const Region &b) { return a.offset < b.offset; });
    std::vector<Region> runs;
    for (const Region &s : spans) {
        if (!runs.empty() && runs.back().end() == s.offset)
            runs.back().size += s.size;
        else
            runs.push_back(s);
    }
    return runs;
}

Compression CompressionOf(const StateBytes &state)
{
    for (const Signature &s : Signatures) {
        bool matches = true;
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

Outcome SaveState(EditorControls &controls, const QString &path, const Baseline *expected)
{
    Outcome outcome(Outcome::Action::Save, path);
    if (path.isEmpty())
        return outcome.problem(Problem::NoFile);
    controls.setBusy(true);
    const auto restore = qScopeGuard([&controls] { controls.setBusy(false); });

    // Everything the save needs from the window, taken before the file is
    // touched.
    const SaveInput input = SaveInputOf(controls);

    Reading back;
    {
        // Open and lock.
        StateFile f;
        if (const Result opened = f.open(path, StateFile::Access::ReadWrite); !opened.ok())
            return fileFailed(outcome, opened);
        if (const Result locked = f.lock(StateFile::LockKind::Exclusive); !locked.ok())
            return fileFailed(outcome, locked);

        // Read what the file holds now, under the lock, and decide.
        const Reading now = readFile(f);
        if (!now.ok())
            return now.refuse(outcome);
        if (outcome = decide(outcome, expected, now.seen); !outcome.ok())
            return outcome;

        // Write, then settle what the file holds, still under the lock, so
        // the boxes and the next baseline show this save and nothing else.
        StateBytes saved = now.seen.bytes;
        ApplySave(input, saved);
        const Writing wrote = writeValues(f, now.seen, saved);
        outcome = withCopyNote(settle(outcome, f, now.seen, saved, wrote, back));
    }
    // The boxes show the file as it is when it holds what was saved, or what
    // another program made of it meanwhile; after a failure they keep the
    // edits, to be saved again.
    if (outcome.ok() || outcome.problem() == Problem::ChangedDuringSave)
        showFields(controls, back.seen.bytes);
    return outcome;
}

} // namespace tln
