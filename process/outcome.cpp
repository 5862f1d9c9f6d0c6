#include "outcome.h"

#include <QDir>
#include <QLocale>
#include <QStringList>

namespace tln {

namespace {

QString bytes(qint64 n)
{
    return QLocale(QLocale::English).toString(n);
}

// The values of a set by their labels, in field order, money last.
QString names(ValueSet values)
{
    QStringList list;
    for (std::size_t i = 0; i < ValueCount; ++i) {
        const QString name = QString::fromLatin1(valueName(i).data(), valueName(i).size());
        if (values[i] && !list.contains(name))
            list << name;
    }
    return list.join(QStringLiteral(", "));
}

QString formatName(Compression c)
{
    switch (c) {
    case Compression::Zstandard:
        return QStringLiteral("Zstandard");
    case Compression::ZstandardOrLz4:
        return QStringLiteral("Zstandard or LZ4");
    case Compression::Lz4:
        return QStringLiteral("LZ4");
    case Compression::Gzip:
        return QStringLiteral("gzip");
    case Compression::Xz:
        return QStringLiteral("xz");
    case Compression::Bzip2:
        return QStringLiteral("bzip2");
    case Compression::Zip:
        return QStringLiteral("zip");
    case Compression::None:
        break;
    }
    return QStringLiteral("an unknown format");
}

// What a value's bytes hold, as the number the editor shows: a byte, a word,
// or a money copy's three bytes.
qint64 valueIn(const StateBytes &state, std::size_t i)
{
    const Region &span = ValueSpans[i];
    qint64 value = 0;
    for (qint64 k = span.size - 1; k >= 0; --k)
        value = value * 256 + state.at(span.offset + k);
    return value;
}

// "Wood now holds 77, Money now holds 12,345".
QString holdingNow(ValueSet values, const StateBytes &state)
{
    QStringList list;
    for (std::size_t i = 0; i < ValueCount; ++i) {
        if (values[i])
            list << QStringLiteral("%1 now holds %2")
                        .arg(QString::fromLatin1(valueName(i).data(), valueName(i).size()),
                            bytes(valueIn(state, i)));
    }
    return list.join(QStringLiteral(", "));
}

// Why the path no longer leads to the opened file, and what the routine
// was doing then.
QString goneReason(const file::Result &cause, const QString &doing)
{
    return QStringLiteral("%1 while it was being %2").arg(file::describe(cause), doing);
}

// What a failed save left in the file, as the sentences after the reason.
QString whatItHolds(const Outcome &o)
{
    if (o.holds() == Outcome::Holds::AsItWas)
        return QStringLiteral("The file was not changed.");
    QString putBack;
    if (!o.putBackCause().ok())
        putBack = QStringLiteral("Putting its old values back failed too (%1). ")
                      .arg(file::describe(o.putBackCause()));
    switch (o.holds()) {
    case Outcome::Holds::AsItWas:
        break;
    case Outcome::Holds::ValuesAsTheyWere:
        return putBack
            + QStringLiteral("Its values are as they were, but another program has changed other "
                             "bytes of it meanwhile.");
    case Outcome::Holds::Saved:
        return putBack + QStringLiteral("The file holds the values as saved.");
    case Outcome::Holds::PartlySaved:
        return putBack
            + QStringLiteral("These values were saved: %1; the others are as they were.")
                  .arg(names(o.values()));
    case Outcome::Holds::Mixed:
        return putBack
            + QStringLiteral("These values are now neither as they were nor as saved: %1.")
                  .arg(names(o.values()));
    case Outcome::Holds::Unknown:
        return putBack
            + QStringLiteral("It could not be read again (%1), so these may be half-saved: %2.")
                  .arg(file::describe(o.readBackCause()), names(o.values()));
    }
    return {};
}

QString written(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The sentences on a VirtualStore copy after a save refused for permission.
QString copyNote(const std::optional<file::VirtualStoreCopy> &copy)
{
    if (!copy)
        return {};
    return QStringLiteral(" Windows keeps a copy of this file for older programs, and an older "
                          "game reads and writes that copy instead: %1 (last written %2). "
                          "Loading the copy edits what the game sees.")
        .arg(QDir::toNativeSeparators(copy->copy), written(copy->copyWritten));
}

} // namespace

Outcome::Status Outcome::status() const
{
    switch (m_problem) {
    case Problem::None:
        return Status::Done;
    case Problem::NoFile:
        return Status::NoFile;
    case Problem::ValuesChanged:
    case Problem::OtherFile:
    case Problem::OtherDevice:
        return Status::Changed;
    default:
        return Status::Failed;
    }
}

QString Outcome::notice() const
{
    if (!ok() || !m_copy)
        return {};
    return QStringLiteral("Windows keeps another copy of this file for older programs, and "
                          "older games read and write that copy instead of the file itself.\n\n"
                          "Loaded: %1\n(last written %2)\n\n"
                          "The copy: %3\n(last written %4)\n\n"
                          "If the game is an older one, load the copy: that edits what the "
                          "game sees.")
        .arg(QDir::toNativeSeparators(m_copy->file), written(m_copy->fileWritten),
            QDir::toNativeSeparators(m_copy->copy), written(m_copy->copyWritten));
}

QString Outcome::message() const
{
    const QString file = QDir::toNativeSeparators(m_path);
    const bool saving = m_action == Action::Save;
    const QString notChanged = saving ? QStringLiteral(" The file was not changed.") : QString();
    switch (m_problem) {
    case Problem::None:
    case Problem::NoFile:
        return {};
    case Problem::File:
        if (m_cause.gone()) {
            const QString why
                = goneReason(m_cause, saving ? QStringLiteral("saved") : QStringLiteral("loaded"));
            if (!saving)
                return QStringLiteral("Could not load %1: %2.").arg(file, why);
            return QStringLiteral("Could not save %1: %2, so nothing was written.").arg(file, why);
        }
        if (!saving)
            return QStringLiteral("Could not load %1: %2.").arg(file, file::describe(m_cause));
        return QStringLiteral("Could not save %1: %2. %3%4")
            .arg(file, file::describe(m_cause), whatItHolds(*this), copyNote(m_copy));
    case Problem::TooShort:
        return QStringLiteral("%1 is not a Tillvane save state: it is %2 bytes long, and a save "
                              "state has at least %3 bytes.%4")
            .arg(file, bytes(m_size), bytes(MinimumStateSize), notChanged);
    case Problem::Compressed:
        return QStringLiteral("%1 is a %2-compressed file, not a save state the editor can "
                              "change.%3")
            .arg(file, formatName(m_compression), notChanged);
    case Problem::NotReadBack:
        if (m_compression != Compression::None)
            return QStringLiteral("Wrote the values into %1, but could not check them: it now "
                                  "begins like a %2-compressed file, so another program has "
                                  "written it since.")
                .arg(file, formatName(m_compression));
        return QStringLiteral("Wrote the values into %1 and flushed them, but could not read it "
                              "back to check them: %2.")
            .arg(file, file::describe(m_cause));
    case Problem::CutShortDuringSave:
        return QStringLiteral("Could not save %1: another program cut the file short while it "
                              "was being saved. It is now %2 bytes long and no longer holds the "
                              "save state that was loaded.")
            .arg(file, bytes(m_size));
    case Problem::ChangedDuringSave: {
        QString saved = QStringLiteral("None of the values you changed were saved.");
        if (m_saved.any())
            saved = QStringLiteral("These values you changed are saved: %1.").arg(names(m_saved));
        return QStringLiteral("%1 was changed by another program while it was being saved: %2. "
                              "%3 The boxes show the file as it is now.")
            .arg(file, holdingNow(m_values, m_baseline ? m_baseline->bytes : StateBytes{}), saved);
    }
    case Problem::GoneAfterWrite:
        switch (m_cause.why) {
        case file::Why::Deleted:
            return QStringLiteral("Could not save %1: another program deleted it while it was "
                                  "being saved. The values went into the deleted file, which "
                                  "nothing names any more.")
                .arg(file);
        case file::Why::Moved:
            return QStringLiteral("Could not save %1: it is no longer at this path; another "
                                  "program renamed or moved it while it was being saved. The "
                                  "values went into that file, wherever it is now.")
                .arg(file);
        default:
            return QStringLiteral("Could not save %1: another program put another file in its "
                                  "place while it was being saved. The values went into the "
                                  "file that was there before; save again to write into the "
                                  "file that is there now.")
                .arg(file);
        }
    case Problem::ValuesChanged:
        return QStringLiteral("%1 has changed since it was loaded: another program, perhaps the "
                              "game, has changed these values in it: %2.")
            .arg(file, names(m_values));
    case Problem::OtherFile:
        return QStringLiteral("%1 is no longer the file that was loaded: another file now stands "
                              "in its place (perhaps the game saved by replacing it).")
            .arg(file);
    case Problem::OtherDevice:
        return QStringLiteral("%1 no longer names the file that was loaded: another file was put "
                              "in its place, or its disk was plugged in or mounted again.")
            .arg(file);
    }
    return {};
}

} // namespace tln
