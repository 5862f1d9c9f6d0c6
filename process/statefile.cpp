#include "statefile.h"

#include "hexconv.h"
#include "numbers.h"

#include <QDir>
#include <QLocale>
#include <QScopeGuard>
#include <QStringList>

#include <algorithm>
#include <array>

namespace tln {

namespace {

using file::Result;
using file::StateFile;

// --- Messages ------------------------------------------------------------

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString bytes(qint64 n)
{
    return QLocale(QLocale::English).toString(n);
}

Outcome couldNot(const char *verb, const QString &path, const Result &r)
{
    return Outcome::failed(QStringLiteral("Could not %1 %2: %3.")
                               .arg(QLatin1String(verb), shown(path), file::describe(r)));
}

Outcome saveFailed(const QString &path, const QString &why)
{
    return Outcome::failed(
        QStringLiteral("Could not save %1: %2. The file was not changed.").arg(shown(path), why));
}

Outcome tooShort(const QString &path, qint64 size)
{
    return Outcome::failed(
        QStringLiteral("%1 is not a Tillvane save state: it is %2 bytes long, and a save state "
                       "has at least %3 bytes.")
            .arg(shown(path), bytes(size), bytes(MinimumStateSize)));
}

// --- The save regions ----------------------------------------------------

QByteArray regionsOf(const QByteArray &state)
{
    QByteArray out;
    for (const Region &r : SaveRegions)
        out += state.mid(r.offset, r.size);
    return out;
}

// Whether two save states differ in the size bytes at offset.
bool differsAt(const QByteArray &a, const QByteArray &b, qint64 offset, qint64 size)
{
    return QByteArrayView(a).sliced(offset, size) != QByteArrayView(b).sliced(offset, size);
}

// Reads the save regions of an open file into an image of the file's first
// MinimumStateSize bytes; nothing else of the file is read, so the cost does
// not grow with its size.
Result readRegions(StateFile &f, QByteArray &state)
{
    state = QByteArray(MinimumStateSize, '\0');
    for (const Region &r : SaveRegions) {
        if (const Result read = f.readAt(r.offset, state.data() + r.offset, r.size); !read.ok())
            return read;
    }
    return {};
}

// What a failed step of a load or a save tells the user.
using Refusal = Outcome (*)(const QString &path, const Result &why);

Outcome cannotRead(const QString &path, const Result &why)
{
    return couldNot("read", path, why);
}

Outcome cannotSave(const QString &path, const Result &why)
{
    return saveFailed(path, file::describe(why));
}

// Checks that an open file is long enough, then reads its save regions and
// records them with the file's identity.
Outcome readOpenFile(
    StateFile &f, const QString &path, QByteArray &state, Baseline &seen, Refusal refuse)
{
    if (const Result check = f.identity(seen.identity); !check.ok())
        return refuse(path, check);
    if (seen.identity.size < MinimumStateSize)
        return tooShort(path, seen.identity.size);
    if (const Result read = readRegions(f, state); !read.ok())
        return refuse(path, read);
    seen.regions = regionsOf(state);
    return Outcome::done();
}

void showFields(EditorControls &controls, const QByteArray &state)
{
    const FieldValues values = ReadFields(state);
    for (std::size_t i = 0; i < FieldCount; ++i)
        controls.setText(FieldMap[i], DecimalText(values[i]));
}

// The values whose bytes a save changes, by their labels, for a message
// that must say what may be half-saved.
QString changedValues(const QByteArray &before, const QByteArray &after)
{
    const auto differs
        = [&](qint64 offset, qint64 size) { return differsAt(before, after, offset, size); };
    QStringList names;
    if (std::any_of(MoneyBlock.begin(), MoneyBlock.end(),
            [&](const MoneyCopy &m) { return differs(m.offset, MoneyCopySize); }))
        names << QStringLiteral("Money");
    for (const Field &f : FieldMap) {
        if (differs(f.offset, static_cast<qint64>(f.width)))
            names << QString::fromLatin1(f.label).chopped(1); // without the colon
    }
    return names.join(QStringLiteral(", "));
}

// --- Writing -------------------------------------------------------------

void putByte(QByteArray &state, qint64 offset, int value)
{
    state[offset] = static_cast<char>(static_cast<quint8>(value));
}

// Anything that is not a number at all (NaN fails every comparison) is 0.
double orZero(double value)
{
    return value >= 0 ? value : 0.0;
}

// Maximum stamina is stored as 100 or 200: up to 100 is 100, above is 200.
int maxStaminaByte(double value)
{
    return orZero(value) <= StaminaLow ? StaminaLow : StaminaHigh;
}

int roundedByte(double value)
{
    value = orZero(value);
    return static_cast<int>(std::clamp(RoundHalfEven(value), 0.0, 255.0));
}

// What a failed or finished write left in the file.
enum class Left { Saved, AsItWas, Unknown };

// Writes the save regions in which saved differs from current, flushes them
// to the disk, and on any failure puts the current bytes back. current is
// what the file held when the save read it, under the lock.
Left writeChanges(StateFile &f, const QString &path, const QByteArray &current,
    const QByteArray &saved, Outcome &outcome)
{
    std::array<bool, SaveRegions.size()> touched{};
    for (std::size_t i = 0; i < SaveRegions.size(); ++i)
        touched[i] = differsAt(current, saved, SaveRegions[i].offset, SaveRegions[i].size);
    if (std::none_of(touched.begin(), touched.end(), [](bool t) { return t; }))
        return Left::Saved;

    // The path must still name the file that was opened, or the save would
    // go into a copy that nobody sees any more.
    if (const Result named = f.checkStillNamed(); !named.ok()) {
        outcome = saveFailed(path, file::describe(named));
        return Left::AsItWas;
    }

    // Regions that a write may have reached, and so must be put back.
    std::array<bool, SaveRegions.size()> reached{};
    const auto writeAll = [&](const QByteArray &state, const auto &which) {
        for (std::size_t i = 0; i < SaveRegions.size(); ++i) {
            const Region &r = SaveRegions[i];
            if (!which[i])
                continue;
            const Result w = f.writeAt(r.offset, state.constData() + r.offset, r.size);
            reached[i] = reached[i] || w.why != file::Why::CutShort;
            if (!w.ok())
                return w;
        }
        return f.flush();
    };
    const Result wrote = writeAll(saved, touched);
    if (wrote.ok())
        return Left::Saved;
    if (std::none_of(reached.begin(), reached.end(), [](bool r) { return r; })) {
        outcome = saveFailed(path, file::describe(wrote));
        return Left::AsItWas;
    }

    // Put back what was there; the regions are small and lie in one sector
    // each, so this rarely fails where the save did.
    const Result restored = writeAll(current, reached);
    if (restored.ok()) {
        outcome = saveFailed(path, file::describe(wrote));
        return Left::AsItWas;
    }
    outcome = Outcome::failed(
        QStringLiteral("Could not save %1: %2. Putting its old values back failed too (%3), "
                       "so these may be half-saved: %4.")
            .arg(shown(path), file::describe(wrote), file::describe(restored),
                changedValues(current, saved)));
    return Left::Unknown;
}

// After a save that left the file as it knows it, the baseline becomes that
// file: its identity now, and the region bytes of state.
void rebase(StateFile &f, const QByteArray &state, Baseline &baseline)
{
    Baseline now;
    if (f.identity(now.identity).ok()) {
        now.regions = regionsOf(state);
        baseline = now;
    }
}

QString changedMessage(const QString &path)
{
    return QStringLiteral("%1 has changed since it was loaded: another program, perhaps the "
                          "game, has written to it.")
        .arg(shown(path));
}

} // namespace

FieldValues ReadFields(const QByteArray &state)
{
    FieldValues values{};
    for (std::size_t i = 0; i < FieldCount; ++i) {
        const Field &field = FieldMap[i];
        const auto byte = [&](qint64 at) { return static_cast<quint8>(state.at(at)); };
        if (field.width == Width::Byte) {
            const quint8 byteBuf = byte(field.offset);
            values[i] = byteBuf;
        } else {
            // Stored little-endian and read as a signed word, then made
            // unsigned through its hex text: 0xFFFF is 65535, not -1.
            const qint16 wordBuf = static_cast<qint16>(
                static_cast<quint16>(byte(field.offset) | (byte(field.offset + 1) << 8)));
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

void ApplySave(const SaveInput &input, QByteArray &state)
{
    putByte(state, FieldMap[0].offset, maxStaminaByte(NumericValue(input.texts[0])));
    putByte(state, FieldMap[1].offset, roundedByte(NumericValue(input.texts[1])));
    if (input.maxOutMoney) {
        for (const MoneyCopy &copy : MoneyBlock) {
            PutWord(state, copy.offset, MoneyLowWord);
            putByte(state, copy.offset + 2, MoneyHighByte);
        }
    }
    for (std::size_t i = 0; i < FieldCount; ++i) {
        if (FieldMap[i].width == Width::Word)
            PutWord(state, FieldMap[i].offset, NumericValue(input.texts[i]));
    }
}

bool PutWord(QByteArray &state, qint64 offset, double value)
{
    if (offset < 0 || offset + 2 > state.size())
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

Outcome LoadState(EditorControls &controls, const QString &path, Baseline *baseline)
{
    if (path.isEmpty())
        return Outcome::noFile();
    controls.setBusy(true);
    const auto restore = qScopeGuard([&controls] { controls.setBusy(false); });

    // Every field is read before any box changes, so a failed load leaves
    // the boxes as they were.
    QByteArray state;
    Baseline seen;
    {
        StateFile f;
        if (const Result opened = f.open(path, StateFile::Access::Read); !opened.ok())
            return couldNot("open", path, opened);
        if (Outcome read = readOpenFile(f, path, state, seen, cannotRead); !read.ok())
            return read;
    }
    showFields(controls, state);
    if (baseline)
        *baseline = seen;
    return Outcome::done();
}

Outcome SaveState(
    EditorControls &controls, const QString &path, Baseline *baseline, IfChanged ifChanged)
{
    if (path.isEmpty())
        return Outcome::noFile();
    controls.setBusy(true);
    const auto restore = qScopeGuard([&controls] { controls.setBusy(false); });

    // Everything the save needs from the window, taken before the file is
    // touched.
    const SaveInput input = SaveInputOf(controls);

    QByteArray stored;
    Baseline after;
    {
        StateFile f;
        if (const Result opened = f.open(path, StateFile::Access::ReadWrite); !opened.ok())
            return cannotSave(path, opened);
        if (const Result locked = f.lockForSaving(); !locked.ok())
            return cannotSave(path, locked);

        // What the file holds now, read under the lock.
        QByteArray current;
        Baseline now;
        if (Outcome read = readOpenFile(f, path, current, now, cannotSave); !read.ok())
            return read;
        if (baseline && ifChanged == IfChanged::Refuse && now != *baseline)
            return Outcome::changed(changedMessage(path));

        QByteArray saved = current;
        ApplySave(input, saved);
        Outcome written = Outcome::done();
        switch (writeChanges(f, path, current, saved, written)) {
        case Left::Saved:
            break;
        case Left::AsItWas:
            // Our own writes and their undoing are no change by another
            // program: the next save must not ask about them.
            if (baseline)
                rebase(f, current, *baseline);
            return written;
        case Left::Unknown:
            return written;
        }

        // Replaced in the moment between the last check and the write: the
        // values went into a file that the path no longer names. Say so.
        const Result named = f.checkStillNamed();
        if (named.why == file::Why::Replaced)
            return Outcome::failed(QStringLiteral("Could not save %1: %2. Save again to write "
                                                  "into the file that is there now.")
                                       .arg(shown(path), file::describe(named)));

        // Read back what was stored, still under the lock, so the boxes and
        // the new baseline show this save and nothing else.
        Outcome reread = named.ok() ? readOpenFile(f, path, stored, after, cannotRead)
                                    : cannotRead(path, named);
        if (!reread.ok()) {
            if (baseline)
                rebase(f, saved, *baseline);
            return Outcome::failed(QStringLiteral("Saved %1, but could not read it back: %2")
                                       .arg(shown(path), reread.message()));
        }
    }
    showFields(controls, stored);
    if (baseline)
        *baseline = after;
    return Outcome::done();
}

} // namespace tln
