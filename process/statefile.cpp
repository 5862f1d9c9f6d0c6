#include "statefile.h"

#include "faultseam.h"
#include "hexconv.h"
#include "numbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QScopeGuard>

#include <algorithm>
#include <array>

namespace tln {

namespace {

// --- The test seam -------------------------------------------------------

int g_failAt = 0;
int g_seen = 0;
bool g_fired = false;

// Every file operation passes here first; false means the seam failed it.
bool fileStep()
{
    ++g_seen;
    if (g_failAt != 0 && g_seen == g_failAt) {
        g_fired = true;
        return false;
    }
    return true;
}

const QString simulatedFault = QStringLiteral("input/output error");

// --- Messages ------------------------------------------------------------

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// "No such file or directory" -> "no such file or directory", to follow a colon.
QString reason(const QString &errorString)
{
    QString r = errorString.isEmpty() ? QStringLiteral("unknown error") : errorString;
    if (r.size() > 1 && r[0].isUpper() && r[1].isLower())
        r[0] = r[0].toLower();
    return r;
}

QString bytes(qint64 n)
{
    return QLocale(QLocale::English).toString(n);
}

// A path must name an existing regular file (or a link to one). Checked
// before any open, so a FIFO or a device is never opened and cannot hang the
// program; the size is checked on the open file.
Outcome checkTarget(const QString &path, const QString &verb)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Outcome::failed(
            QStringLiteral("Could not %1 %2: there is no such file.").arg(verb, shown(path)));
    if (info.isDir())
        return Outcome::failed(QStringLiteral("Could not %1 %2: it is a folder, not a save state.")
                                   .arg(verb, shown(path)));
    if (!info.isFile())
        return Outcome::failed(
            QStringLiteral("Could not %1 %2: it is not a regular file (a device, pipe or socket).")
                .arg(verb, shown(path)));
    return Outcome::done();
}

Outcome tooShort(const QString &path, qint64 size)
{
    return Outcome::failed(
        QStringLiteral("%1 is not a Tillvane save state: it is %2 bytes long, and a save state "
                       "has at least %3 bytes.")
            .arg(shown(path), bytes(size), bytes(MinimumStateSize)));
}

// --- Reading -------------------------------------------------------------

using Values = std::array<qint64, FieldCount>;

// Reads only the bytes of the fields, so the cost does not grow with the file.
Outcome readFields(const QString &path, Values &values)
{
    if (Outcome checked = checkTarget(path, QStringLiteral("open")); !checked.ok())
        return checked;

    QFile file(path);
    if (!fileStep())
        return Outcome::failed(
            QStringLiteral("Could not open %1: %2.").arg(shown(path), simulatedFault));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return Outcome::failed(
            QStringLiteral("Could not open %1: %2.").arg(shown(path), reason(file.errorString())));
    if (file.size() < MinimumStateSize)
        return tooShort(path, file.size());

    for (std::size_t i = 0; i < FieldCount; ++i) {
        const Field &field = FieldMap[i];
        unsigned char buf[2] = {};
        const qint64 width = static_cast<qint64>(field.width);
        if (!fileStep())
            return Outcome::failed(
                QStringLiteral("Could not read %1: %2.").arg(shown(path), simulatedFault));
        if (!file.seek(field.offset) || file.read(reinterpret_cast<char *>(buf), width) != width) {
            const QString why = file.error() != QFileDevice::NoError
                ? reason(file.errorString())
                : QStringLiteral("the file ended early");
            return Outcome::failed(QStringLiteral("Could not read %1: %2.").arg(shown(path), why));
        }
        if (field.width == Width::Byte) {
            const quint8 byteBuf = buf[0];
            values[i] = byteBuf;
        } else {
            // Stored little-endian and read as a signed word, then made
            // unsigned through its hex text: 0xFFFF is 65535, not -1.
            const qint16 wordBuf
                = static_cast<qint16>(static_cast<quint16>(buf[0] | (buf[1] << 8)));
            values[i] = WordToUnsigned(wordBuf);
        }
    }
    return Outcome::done();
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

// The writes of a save, in the game's order, applied to the file's bytes.
void applyEdits(EditorControls &controls, QByteArray &state)
{
    putByte(state, FieldMap[0].offset, maxStaminaByte(NumericValue(controls.text(FieldMap[0]))));
    putByte(state, FieldMap[1].offset, roundedByte(NumericValue(controls.text(FieldMap[1]))));
    if (controls.moneyValue() == 1) {
        for (const MoneyCopy &copy : MoneyBlock) {
            PutWord(state, copy.offset, MoneyLowWord);
            putByte(state, copy.offset + 2, MoneyHighByte);
        }
    }
    for (const Field &field : FieldMap) {
        if (field.width == Width::Word)
            PutWord(state, field.offset, NumericValue(controls.text(field)));
    }
}

Outcome saveFailed(const QString &path, const QString &why)
{
    return Outcome::failed(
        QStringLiteral("Could not save %1: %2. The file was not changed.").arg(shown(path), why));
}

Outcome writeState(EditorControls &controls, const QString &path)
{
    if (Outcome checked = checkTarget(path, QStringLiteral("save")); !checked.ok())
        return checked;
    const QFileInfo info(path);
    // Checked on the permission bits as well, so that even the superuser
    // leaves a file alone that was marked read-only.
    // (WriteUser is not a bit: it says whether this process may write.)
    const auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (!info.isWritable() || !(info.permissions() & anyWrite))
        return saveFailed(path, QStringLiteral("the file may only be read"));

    QByteArray state;
    {
        QFile in(path);
        if (!fileStep())
            return saveFailed(path, simulatedFault);
        if (!in.open(QIODevice::ReadOnly))
            return saveFailed(path, reason(in.errorString()));
        if (in.size() < MinimumStateSize)
            return tooShort(path, in.size());
        if (!fileStep())
            return saveFailed(path, simulatedFault);
        state = in.readAll();
        if (in.error() != QFileDevice::NoError || state.size() != in.size())
            return saveFailed(path,
                in.error() != QFileDevice::NoError
                    ? reason(in.errorString())
                    : QStringLiteral("the file changed while it was read"));
    }

    applyEdits(controls, state);

    // Written beside the file and renamed over it only when complete.
    QSaveFile out(path);
    if (!fileStep())
        return saveFailed(path, simulatedFault);
    if (!out.open(QIODevice::WriteOnly))
        return saveFailed(path, reason(out.errorString()));
    if (!fileStep()) {
        out.cancelWriting();
        return saveFailed(path, simulatedFault);
    }
    // A write may stop short without an error (a disk that just filled up);
    // only the next one reports why, so keep writing until all is written
    // or a write fails.
    for (qint64 written = 0; written < state.size();) {
        const qint64 n = out.write(state.constData() + written, state.size() - written);
        if (n <= 0) {
            const QString why = reason(out.errorString());
            out.cancelWriting();
            return saveFailed(path, why);
        }
        written += n;
    }
    if (!fileStep()) {
        out.cancelWriting();
        return saveFailed(path, simulatedFault);
    }
    if (!out.commit())
        return saveFailed(path, reason(out.errorString()));
    return Outcome::done();
}

} // namespace

namespace testing {
void failFileOperation(int n)
{
    g_failAt = n;
    g_seen = 0;
    g_fired = false;
}
int fileOperationsSeen()
{
    return g_seen;
}
bool fileFaultFired()
{
    return g_fired;
}
} // namespace testing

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

Outcome LoadState(EditorControls &controls, const QString &path)
{
    if (path.isEmpty())
        return Outcome::noFile();
    controls.setBusy(true);
    const auto restore = qScopeGuard([&controls] { controls.setBusy(false); });

    // Every field is read before any box changes, so a failed load leaves
    // the boxes as they were.
    Values values{};
    if (Outcome read = readFields(path, values); !read.ok())
        return read;
    for (std::size_t i = 0; i < FieldCount; ++i)
        controls.setText(FieldMap[i], DecimalText(values[i]));
    return Outcome::done();
}

Outcome SaveState(EditorControls &controls, const QString &path)
{
    if (path.isEmpty())
        return Outcome::noFile();
    {
        controls.setBusy(true);
        const auto restore = qScopeGuard([&controls] { controls.setBusy(false); });
        if (Outcome written = writeState(controls, path); !written.ok())
            return written;
    }
    // Show what was stored.
    if (Outcome reloaded = LoadState(controls, path); !reloaded.ok())
        return Outcome::failed(QStringLiteral("Saved %1, but could not read it back: %2")
                                   .arg(shown(path), reloaded.message()));
    return Outcome::done();
}

} // namespace tln
