// The judges of a load and of the pure core, and what all judges share.
#include "state_judges.h"

#include "checks_common.h"
#include "state_reference.h"

#include "boxes.h"
#include "outcomefacts.h"
#include "states.h"

#include <QDir>

#include <algorithm>
#include <cerrno>

namespace tln::fuzz {

namespace {
using Problem = Outcome::Problem;
} // namespace

QString outcomeFacts(const Outcome &o)
{
    const QString facts = testing::factsOf(o); // empty when it is done
    const Found &f = o.found();
    return QStringLiteral("%1, values (%2), found stored (%3) waiting (%4) others (%5)%6%7%8 "
                          "size %9 -> %10, cause %11/%12: %13")
        .arg(facts.isEmpty() ? QStringLiteral("Done") : facts)
        .arg(valueNames(o.values()), valueNames(f.stored), valueNames(f.waiting),
            valueNames(f.others))
        .arg(f.between ? QStringLiteral(" between") : QString(),
            f.tooShort ? QStringLiteral(" too short") : QString(),
            f.unread ? QStringLiteral(" unread (%1)").arg(valueNames(f.unchecked)) : QString())
        .arg(f.sizeBefore)
        .arg(f.sizeNow())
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

QString judgePureSave(
    const QStringList &texts, bool maxOutMoney, const QByteArray &image, const char *which)
{
    QByteArray whole = image;
    if (whole.size() < MinimumStateSize)
        whole.append(QByteArray(MinimumStateSize - whole.size(), '\x5A'));
    StateBytes state = testing::bytesOf(whole);
    const StateBytes before = state;
    SaveInput input;
    for (std::size_t i = 0; i < FieldCount; ++i)
        input.texts[i] = texts.at(static_cast<qsizetype>(i));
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
        if (const qint64 stored = testing::fieldValue(want, f); read[i] != stored)
            return QStringLiteral("ReadFields gives %1 for %2, stored is %3")
                .arg(read[i])
                .arg(QString::fromLatin1(f.box))
                .arg(stored);
    }
    return {};
}

QString boxesShow(const EditorControls &controls, const QByteArray &image, const char *when)
{
    const FieldValues read = ReadFields(testing::bytesOf(image));
    for (std::size_t i = 0; i < FieldCount; ++i) {
        const Field &f = FieldMap[i];
        const qint64 stored = testing::fieldValue(image, f);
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
        if (testing::boxTexts(controls) != c.boxesBefore)
            return QStringLiteral("a failed load changed the boxes");
    }
    if (c.faultFired) {
        if (loaded.problem() != Problem::File || loaded.cause().why != file::Why::System
            || loaded.cause().errorNumber != EIO)
            return QStringLiteral("a load that a file step failed gave %1")
                .arg(outcomeFacts(loaded));
        return {};
    }
    // The head is looked at before the length: a short compressed file is
    // named as compressed.
    if (const Compression k = compressionOf(image); k != Compression::None) {
        if (loaded.problem() != Problem::Compressed || loaded.compression() != k)
            return QStringLiteral("a load of a compressed file (format %1) gave %2")
                .arg(static_cast<int>(k))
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
    if (!loaded.ok())
        return QStringLiteral("a load failed: %1").arg(outcomeFacts(loaded));
    if (!baselineIs(loaded, image, c.device, c.inode)
        || loaded.baseline()->identity.size != image.size())
        return QStringLiteral("a load's baseline is not the file it loaded");
    return boxesShow(controls, image, "after loading");
}

} // namespace tln::fuzz
