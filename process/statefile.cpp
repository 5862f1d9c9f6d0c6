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
        return outcome.status(Outcome::Status::Failed)
            .problem(problem)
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

Outcome fileFailed(Outcome outcome, const Result &cause)
{
    // A save refused for permission may be into a file whose VirtualStore
    // copy an older game uses instead.
    if (outcome.action() == Outcome::Action::Save && cause.why == file::Why::System
        && cause.errorNumber == EACCES)
        outcome.virtualStoreCopy(file::virtualStoreCopyOf(outcome.path()));
    return outcome.status(Outcome::Status::Failed).problem(Problem::File).cause(cause);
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
Outcome decide(Outcome outcome, const Baseline *expected, const Baseline &now)
{
    if (!expected)
        return outcome;
    if (!expected->identity.sameFileAs(now.identity))
        return outcome.status(Outcome::Status::Changed).problem(Problem::OtherFile).baseline(now);
    if (const ValueSet changed = differingValues(expected->bytes, now.bytes); changed.any())
        return outcome.status(Outcome::Status::Changed)
            .problem(Problem::ValuesChanged)
            .values(changed)
            .baseline(now);
    return outcome;
}

// --- Writing -------------------------------------------------------------

// What writing the changed values did.
struct Writing {
    Result cause; // why it failed, if it did
    std::vector<Region> reached; // runs that a write moved bytes into
    std::optional<Result> putBack; // how putting the old bytes back went, if it was tried
    ValueSet changed; // the values the save meant to change

    bool ok() const { return cause.ok(); }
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

// Writes the values that change from old to saved, checks that the file still
// has the size it was checked at, and flushes. If that fails after a write
// reached the file, puts the old bytes back (never past the file's end).
Writing writeValues(StateFile &f, const Baseline &checked, const StateBytes &saved)
{
    Writing w;
    w.changed = differingValues(checked.bytes, saved);
    const std::vector<Region> runs = ChangedRuns(checked.bytes, saved);
    if (runs.empty())
        return w;
    // The path must still name the opened file, or the save would go into a
    // file that nobody sees any more.
    if (w.cause = f.checkStillNamed(); !w.ok())
        return w;
    // Write access, for the writes, the flush and a put-back alone.
    if (w.cause = f.beginWriting(); !w.ok())
        return w;
    const auto written = qScopeGuard([&f] { f.endWriting(); });

    w.cause = writeRuns(f, runs, saved, w.reached);
    if (w.ok()) {
        file::Identity now;
        w.cause = f.identity(now);
        if (w.ok() && now.size < checked.identity.size)
            w.cause = Result{file::Why::CutShort, 0};
    }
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

// What a failed save left in the file, from what reading it again found.
Outcome failedWrite(Outcome outcome, const Writing &w, const Baseline &checked,
    const StateBytes &saved, const Reading &back)
{
    outcome = fileFailed(std::move(outcome), w.cause).putBackCause(w.putBack.value_or(Result{}));
    if (w.reached.empty() || (w.putBack && w.putBack->ok()))
        return outcome.holds(Holds::AsItWas);
    if (!back.ok()) {
        ValueSet touched;
        for (std::size_t i = 0; i < ValueCount; ++i) {
            touched[i] = w.changed[i]
                && std::any_of(w.reached.begin(), w.reached.end(), [&](const Region &r) {
                       return r.holds(ValueSpans[i].offset, ValueSpans[i].size);
                   });
        }
        const Result why
            = back.problem == Problem::File ? back.cause : Result{file::Why::CutShort, 0};
        return outcome.holds(Holds::Unknown, touched).readBackCause(why);
    }
    const ValueSet asWas = ~differingValues(back.seen.bytes, checked.bytes);
    const ValueSet asSaved = ~differingValues(back.seen.bytes, saved);
    const ValueSet neither = ~(asWas | asSaved);
    if (neither.any())
        return outcome.holds(Holds::Mixed, neither);
    const ValueSet savedNow = w.changed & ~asWas;
    if (savedNow.none())
        return outcome.holds(Holds::AsItWas);
    if (savedNow == w.changed)
        return outcome.holds(Holds::Saved);
    return outcome.holds(Holds::PartlySaved, savedNow);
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

// The signatures that compressed files begin with.
struct Signature {
    Compression format;
    std::array<int, 6> bytes;
    int size;
};
inline constexpr std::array<Signature, 5> Signatures{{
    {Compression::Zstandard, {0x28, 0xB5, 0x2F, 0xFD}, 4},
    {Compression::Gzip, {0x1F, 0x8B}, 2},
    {Compression::Xz, {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00}, 6},
    {Compression::Bzip2, {0x42, 0x5A, 0x68}, 3},
    {Compression::Zip, {0x50, 0x4B, 0x03, 0x04}, 4},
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
        if (std::all_of(s.bytes.begin(), s.bytes.begin() + s.size,
                [&, at = Head.offset](int b) mutable { return state.at(at++) == b; }))
            return s.format;
    }
    return Compression::None;
}

Outcome LoadState(EditorControls &controls, const QString &path)
{
    Outcome outcome(Outcome::Action::Load, path);
    if (path.isEmpty())
        return outcome.status(Outcome::Status::NoFile);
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
        return outcome.status(Outcome::Status::NoFile);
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

        // Write.
        StateBytes saved = now.seen.bytes;
        ApplySave(input, saved);
        const Writing wrote = writeValues(f, now.seen, saved);

        // Confirm and read back, still under the lock, so the boxes and the
        // next baseline show this save and nothing else. Whatever the save
        // did, the file as it now is becomes what the next save compares
        // with, so the editor's own writes are never taken for another
        // program's; unread, it is taken to hold what was written.
        back = readFile(f);
        const bool cutShort = back.problem == Problem::TooShort
            || (back.problem == Problem::File && back.cause.why == file::Why::EndedEarly);
        if (back.ok() || back.problem == Problem::Compressed) // every byte was read
            outcome.baseline(back.seen);
        else if (wrote.ok() && !cutShort)
            outcome.baseline(Baseline{now.seen.identity, saved});
        if (!wrote.ok())
            return failedWrite(outcome, wrote, now.seen, saved, back);
        if (cutShort) {
            // Cut short after the last check: what was written may be gone.
            const Writing cut{Result{file::Why::CutShort, 0}, ChangedRuns(now.seen.bytes, saved),
                std::nullopt, differingValues(now.seen.bytes, saved)};
            return failedWrite(outcome, cut, now.seen, saved, back);
        }
        const Result named = f.checkStillNamed();
        if (named.why == file::Why::Replaced) {
            // The values went into the file the path named when the save
            // began, if any changed at all; the one there now is untouched.
            return outcome.status(Outcome::Status::Failed)
                .problem(Problem::ReplacedAfterWrite)
                .holds(wrote.reached.empty() ? Holds::AsItWas : Holds::Saved);
        }
        if (!back.ok() || !named.ok()) {
            // Stored, but what the file holds now could not be read: a step
            // failed, or another program has since put a compressed stream's
            // head at its start.
            return outcome.status(Outcome::Status::Failed)
                .problem(Problem::NotReadBack)
                .cause(!named.ok() ? named : back.cause)
                .compression(back.compression)
                .holds(Holds::Saved);
        }
    }
    showFields(controls, back.seen.bytes);
    return outcome;
}

} // namespace tln
