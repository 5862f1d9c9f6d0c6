#include "outcome.h"

#include <QDir>
#include <QLocale>
#include <QStringList>

#include <array>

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

// "a gzip-compressed", "an xz-compressed".
QString compressed(Compression c)
{
    static constexpr std::array<const char *, 8> Names{
        "", "a Zstandard", "a Zstandard or LZ4", "an LZ4", "a gzip", "an xz", "a bzip2", "a zip"};
    return QString::fromLatin1(Names[static_cast<std::size_t>(c)]) + QStringLiteral("-compressed");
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

// "Corn Shipped 4,321, Money 197,121": each value once, the two money
// copies as one.
QString holding(ValueSet values, const StateBytes &state)
{
    QStringList list;
    for (std::size_t i = 0; i < ValueCount; ++i) {
        if (values[i] && !(i > MoneyValue && values[MoneyValue]))
            list << QStringLiteral("%1 %2").arg(
                QString::fromLatin1(valueName(i).data(), valueName(i).size()),
                bytes(valueIn(state, i)));
    }
    return list.join(QStringLiteral(", "));
}

// The list after the first sentences: what is known of the file now, a
// line for each thing there is to say. The edits the file holds are listed
// when the first sentence does not already say they all are.
QString foundLines(const Found &f, bool listStored)
{
    QStringList lines;
    if (f.stored.any() && listStored)
        lines << QStringLiteral("In the file: %1.").arg(names(f.stored));
    if (f.waiting.any())
        lines << QStringLiteral("Still in their boxes, to save again: %1.").arg(names(f.waiting));
    if (f.others.any())
        lines << QStringLiteral("Also changed in the file: %1.").arg(holding(f.others, f.now));
    if (f.sizeNow() != f.sizeBefore)
        lines << QStringLiteral("The file is now %1 bytes long (it was %2).")
                     .arg(bytes(f.sizeNow()), bytes(f.sizeBefore));
    return lines.isEmpty() ? QString() : u'\n' + lines.join(u'\n');
}

// The file ended before the values after the writes.
QString cutShort(const Found &f)
{
    return QStringLiteral("another program cut it short while it was being saved, to %1 bytes, "
                          "too short for a save state.%2")
        .arg(bytes(f.sizeNow()),
            f.waiting.any() ? QStringLiteral(" Your changes are still in their boxes.")
                            : QString());
}

// After the writes, when the file is not as the save left it: first what
// happened to the user's changes and that another program changed the file,
// then what it holds.
QString notAsSaved(const Found &f, const QString &file)
{
    if (f.tooShort)
        return QStringLiteral("Could not save %1: ").arg(file) + cutShort(f);
    QString first;
    if (f.stored.none() && f.waiting.none())
        first = QStringLiteral("Nothing needed saving in %1, but");
    else if (f.waiting.none())
        first = QStringLiteral("Your changes are saved in %1, but");
    else if (f.stored.none())
        first = QStringLiteral("Your changes are not saved in %1:");
    else
        first = QStringLiteral("Only some of your changes are saved in %1:");
    return first.arg(file) + QStringLiteral(" another program changed it while it was being saved.")
        + foundLines(f, f.waiting.any());
}

// After a write or the flush failed: the reason, then what the file holds.
QString writeFailed(const Found &f, const QString &file, const QString &reason)
{
    const QString text = QStringLiteral("Could not save %1: %2.").arg(file, reason);
    if (f.unread && f.unchecked.none())
        return text + QStringLiteral(" It could not be read back either, to check it.");
    if (f.unread)
        return text
            + QStringLiteral(" It could not be read back either, so these may be half-saved: %1.")
                  .arg(names(f.unchecked));
    if (f.tooShort)
        return text + QStringLiteral(" Also, ") + cutShort(f);
    if (f.unchanged())
        return text + QStringLiteral(" The file was not changed.");
    const bool others = f.others.any() || f.between || f.sizeNow() != f.sizeBefore;
    return text + (others ? QStringLiteral(" Another program changed it meanwhile.") : QString())
        + foundLines(f, true);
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
        if (m_cause.gone() && !saving)
            return QStringLiteral("Could not load %1: %2 while it was being loaded.")
                .arg(file, file::describe(m_cause));
        if (m_cause.gone())
            return QStringLiteral("Could not save %1: %2 while it was being saved, so nothing "
                                  "was written.")
                .arg(file, file::describe(m_cause));
        if (!saving)
            return QStringLiteral("Could not load %1: %2.").arg(file, file::describe(m_cause));
        return QStringLiteral("Could not save %1: %2.%3%4")
            .arg(file, file::describe(m_cause), notChanged, copyNote(m_copy));
    case Problem::TooShort:
        if (m_sizeBefore > 0)
            return QStringLiteral("Could not save %1: another program cut it short since it was "
                                  "loaded. It is now %2 bytes long (it was %3), too short for a "
                                  "save state.%4")
                .arg(file, bytes(m_size), bytes(m_sizeBefore), notChanged);
        return QStringLiteral("%1 is not a Tillvane save state: it is %2 bytes long, and a save "
                              "state has at least %3 bytes.%4")
            .arg(file, bytes(m_size), bytes(MinimumStateSize), notChanged);
    case Problem::Compressed:
        return QStringLiteral("%1 is %2 file, not a save state the editor can change.%3")
            .arg(file, compressed(m_compression), notChanged);
    case Problem::NotAsSaved:
        return notAsSaved(m_found, file);
    case Problem::WriteFailed:
        return writeFailed(m_found, file, file::describe(m_cause)) + copyNote(m_copy);
    case Problem::NotReadBack:
        return QStringLiteral("Wrote %1 into %2, but could not read it back to check: %3.")
            .arg(names(m_found.unchecked), file, file::describe(m_cause));
    case Problem::GoneAfterWrite:
        if (m_cause.why == file::Why::Replaced)
            return QStringLiteral("Could not save %1: another program put another file in its "
                                  "place while it was being saved. Your changes went into the "
                                  "file that was there before; save again to write them into "
                                  "the one there now.")
                .arg(file);
        return QStringLiteral("Could not save %1: another program moved or deleted it while it "
                              "was being saved. Your changes went into that file, which is no "
                              "longer at this path.")
            .arg(file);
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
