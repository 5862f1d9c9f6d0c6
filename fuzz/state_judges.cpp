// The judges of a load and of the pure core, and what all judges share.
#include "state_judges.h"

#include "checks_common.h"
#include "state_reference.h"

#include <QDir>

#include <algorithm>
#include <cerrno>

namespace tln::fuzz {

namespace {
using Problem = Outcome::Problem;
} // namespace

QString outcomeFacts(const Outcome &o)
{
    return QStringLiteral("status %1, problem %2, holds %3 (%4), cause %5/%6: %7")
        .arg(static_cast<int>(o.status()))
        .arg(static_cast<int>(o.problem()))
        .arg(static_cast<int>(o.holds()))
        .arg(valueNames(o.values()))
        .arg(static_cast<int>(o.cause().why))
        .arg(o.cause().errorNumber)
        .arg(quoted(o.message()));
}

bool namesFile(const Outcome &outcome, const QString &path)
{
    return outcome.message().contains(QDir::toNativeSeparators(path));
}

bool baselineIs(const Outcome &o, const QByteArray &image, quint64 device, quint64 inode)
{
    return o.baseline() && sameReading(o.baseline()->bytes, image)
        && o.baseline()->identity.device == device && o.baseline()->identity.inode == inode;
}

QString judgePureSave(const std::array<QString, FieldCount> &texts, bool maxOutMoney,
    const QByteArray &image, const char *which)
{
    QByteArray whole = image;
    if (whole.size() < MinimumStateSize)
        whole.append(QByteArray(MinimumStateSize - whole.size(), '\x5A'));
    StateBytes state = readingOf(whole);
    const StateBytes before = state;
    SaveInput input;
    input.texts = texts;
    input.maxOutMoney = maxOutMoney;
    ApplySave(input, state);
    const QByteArray want = expectedAfterSave(whole, texts, maxOutMoney);
    const QString what
        = QStringLiteral("ApplySave of the %1 texts").arg(QString::fromLatin1(which));
    for (const Region &r : ReadRegions) {
        for (qint64 at = r.offset; at < r.end(); ++at) {
            if (state.at(at) != before.at(at) && valueAt(at) < 0)
                return QStringLiteral("%1 changed byte %2, which is no value's").arg(what).arg(at);
            if (state.at(at) != static_cast<quint8>(want[at]))
                return QStringLiteral("%1 left byte %2 at %3, expected %4")
                    .arg(what)
                    .arg(at)
                    .arg(state.at(at))
                    .arg(static_cast<quint8>(want[at]));
        }
    }
    const FieldValues read = ReadFields(state);
    for (std::size_t i = 0; i < FieldCount; ++i) {
        const Field &f = FieldMap[i];
        if (read[i] != storedValue(want, f))
            return QStringLiteral("ReadFields gives %1 for %2, stored is %3")
                .arg(read[i])
                .arg(QString::fromLatin1(f.box))
                .arg(storedValue(want, f));
    }
    return {};
}

QString boxesShow(const EditorControls &controls, const QByteArray &image, const char *when)
{
    const FieldValues read = ReadFields(readingOf(image));
    for (std::size_t i = 0; i < FieldCount; ++i) {
        const Field &f = FieldMap[i];
        const qint64 stored = storedValue(image, f);
        if (read[i] != stored)
            return QStringLiteral("%1, ReadFields gives %2 for %3, stored is %4")
                .arg(QString::fromLatin1(when))
                .arg(read[i])
                .arg(QString::fromLatin1(f.box))
                .arg(stored);
        const QString want = QString::number(std::min<qint64>(stored, f.limit));
        if (controls.text(f) != want)
            return QStringLiteral("%1, %2 shows %3, expected %4")
                .arg(QString::fromLatin1(when), QString::fromLatin1(f.box),
                    quoted(controls.text(f)), want);
    }
    return {};
}

QString judgeLoad(const LoadCase &c, const Outcome &loaded, const HeadlessControls &controls)
{
    const QByteArray &image = c.in.image;
    if (controls.busy())
        return QStringLiteral("the busy pointer stayed on after a load");
    if (!loaded.ok()) {
        if (!loaded.failed() || loaded.message().isEmpty() || !namesFile(loaded, c.path))
            return QStringLiteral("a load that did not succeed gave %1").arg(outcomeFacts(loaded));
        if (boxTexts(controls) != c.boxesBefore)
            return QStringLiteral("a failed load changed the boxes");
    }
    if (c.faultFired) {
        if (loaded.problem() != Problem::File || loaded.cause().why != file::Why::System
            || loaded.cause().errorNumber != EIO)
            return QStringLiteral("a load that a file step failed gave %1")
                .arg(outcomeFacts(loaded));
        return {};
    }
    if (image.size() < MinimumStateSize) {
        if (loaded.problem() != Problem::TooShort || loaded.size() != image.size())
            return QStringLiteral("a load of a %1-byte file gave %2")
                .arg(image.size())
                .arg(outcomeFacts(loaded));
        return {};
    }
    if (const Compression k = compressionOf(image); k != Compression::None) {
        if (loaded.problem() != Problem::Compressed || loaded.compression() != k)
            return QStringLiteral("a load of a compressed file (format %1) gave %2")
                .arg(static_cast<int>(k))
                .arg(outcomeFacts(loaded));
        return {};
    }
    if (!loaded.ok())
        return QStringLiteral("a load failed: %1").arg(outcomeFacts(loaded));
    if (!baselineIs(loaded, image, c.device, c.inode)
        || loaded.baseline()->identity.size != image.size())
        return QStringLiteral("a load's baseline is not the file it loaded");
    return boxesShow(controls, image, "after loading");
}

} // namespace tln::fuzz
