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

QString Outcome::notice() const
{
    if (m_status != Status::Done || !m_copy)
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
    switch (m_problem) {
    case Problem::None:
        return {};
    case Problem::File:
        if (!saving)
            return QStringLiteral("Could not load %1: %2.").arg(file, file::describe(m_cause));
        return QStringLiteral("Could not save %1: %2. %3%4")
            .arg(file, file::describe(m_cause), whatItHolds(*this), copyNote(m_copy));
    case Problem::TooShort:
        return QStringLiteral("%1 is not a Tillvane save state: it is %2 bytes long, and a save "
                              "state has at least %3 bytes.%4")
            .arg(file, bytes(m_size), bytes(MinimumStateSize),
                saving ? QStringLiteral(" The file was not changed.") : QString());
    case Problem::Compressed:
        return QStringLiteral("%1 is a %2-compressed file, not a save state the editor can "
                              "change.%3")
            .arg(file, formatName(m_compression),
                saving ? QStringLiteral(" The file was not changed.") : QString());
    case Problem::NotReadBack:
        if (m_compression != Compression::None)
            return QStringLiteral("Saved %1, but could not read it back: it now begins like a "
                                  "%2-compressed file, so another program has written it since.")
                .arg(file, formatName(m_compression));
        return QStringLiteral("Saved %1, but could not read it back: %2.")
            .arg(file, file::describe(m_cause));
    case Problem::ReplacedAfterWrite:
        return QStringLiteral("Could not save %1: another program put another file in its place "
                              "while it was being saved, so %2. Save again to write into the "
                              "file that is there now.")
            .arg(file,
                m_holds == Holds::AsItWas
                    ? QStringLiteral("nothing was written")
                    : QStringLiteral("the values went into the file that was there before"));
    case Problem::ValuesChanged:
        return QStringLiteral("%1 has changed since it was loaded: another program, perhaps the "
                              "game, has changed these values in it: %2.")
            .arg(file, names(m_values));
    case Problem::OtherFile:
        return QStringLiteral("%1 is no longer the file that was loaded: another file now stands "
                              "in its place (perhaps the game saved by replacing it).")
            .arg(file);
    }
    return {};
}

} // namespace tln
