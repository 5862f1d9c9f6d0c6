#pragma once
// Small generated save states for the tests: a file image with chosen bytes
// at chosen offsets, written into a temporary folder; the sample values and
// the user's edits every test uses; and controls without any limit for
// checking what the save routine does on its own.

#include "controls.h"
#include "fieldmap.h"
#include "outcome.h"
#include "statebytes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#endif

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

namespace tln::testing {

// A field by its box's name. A name that is no box ends the test program in
// every build, rather than reading past the table.
inline const Field &field(const char *box)
{
    const Field *f = findField(box);
    if (!f)
        qFatal("no text box is named %s", box);
    return *f;
}

// A field's place in the field map, for Qt Test rows and lists.
inline int positionOf(const Field &f)
{
    return static_cast<int>(fieldPosition(f));
}

// A save state whose bytes follow a pattern that repeats only every 251
// bytes, so a value written one byte off or into the wrong field shows up.
inline QByteArray patternedState(qint64 size = MinimumStateSize, int seed = 0)
{
    QByteArray state(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        state[i] = static_cast<char>(((i + seed) % 251 * 97 + 13) & 0xFF);
    return state;
}

// A copy in which every single byte differs from the original.
inline QByteArray inverted(QByteArray state)
{
    for (char &c : state)
        c = static_cast<char>(~c);
    return state;
}

inline void setBytes(QByteArray &state, qint64 offset, std::initializer_list<int> bytes)
{
    for (int b : bytes)
        state[offset++] = static_cast<char>(b);
}

// Stores a field's value the way the game does: one byte, or a word low
// byte first. Written out by hand so the tests do not lean on PutWord.
inline void setField(QByteArray &state, const Field &f, quint32 value)
{
    state[f.offset] = static_cast<char>(value & 0xFF);
    if (f.width() == Width::Word)
        state[f.offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

inline quint32 fieldValue(const QByteArray &state, const Field &f)
{
    const auto byte
        = [&](qint64 at) { return static_cast<quint32>(static_cast<quint8>(state[at])); };
    if (f.width() == Width::Byte)
        return byte(f.offset);
    return byte(f.offset) | (byte(f.offset + 1) << 8);
}

// Whether a save may write the byte at offset.
inline bool isFieldByte(qint64 offset)
{
    for (const Field &f : FieldMap) {
        if (offset >= f.offset && offset < f.offset + f.size())
            return true;
    }
    return false;
}

inline bool isMoneyByte(qint64 offset)
{
    for (const MoneyCopy &m : MoneyBlock) {
        if (offset >= m.offset && offset < m.offset + MoneyCopySize)
            return true;
    }
    return false;
}

inline void setMoneyMaxed(QByteArray &state)
{
    for (const MoneyCopy &m : MoneyBlock)
        setBytes(state, m.offset, {0x3F, 0x42, 0x0F});
}

// A value for each field, within its limit and held by no other field, with
// both bytes of a word non-zero where the limit allows. Maximum stamina holds
// 200, one of the two values a save stores for it, so a save of unedited
// boxes changes no byte.
inline quint32 sampleValue(const Field &f)
{
    static constexpr std::array<quint32, FieldCount> values{200, 150, 0x0123, 0x00C7, 0x0234,
        0x0345, 0x0111, 0x0222, 0x0333, 0x0201, 0x1234, 0x2345, 0x0ABC, 0x1DEF};
    return values.at(fieldPosition(f));
}

// Values stored in a save state that the boxes do not all show as they are:
// the loaded window's fixture. Several lie above their box's limit.
struct StoredAndShown {
    const char *box;
    quint32 stored;
    const char *shown; // the box's text after a load
};
// clang-format off
inline constexpr std::array<StoredAndShown, FieldCount> LoadedValues{{
    {"txtMStam", 255, "200"},   {"txtCStam", 57, "57"},    {"txtWood", 65535, "999"},
    {"txtFood", 150, "150"},    {"txtMLove", 1000, "999"}, {"txtALove", 0, "0"},
    {"txtNLove", 12, "12"},     {"txtELove", 998, "998"},  {"txtEvaLove", 256, "256"},
    {"txtHappy", 500, "500"},   {"txtCorn", 9999, "9999"}, {"txtTomat", 10000, "9999"},
    {"txtTurnips", 4660, "4660"}, {"txtPotato", 1, "1"},
}};
// clang-format on

// A patterned save state whose fields hold their sample values.
inline QByteArray sampleState(qint64 size = MinimumStateSize, int seed = 0)
{
    QByteArray state = patternedState(size, seed);
    for (const Field &f : FieldMap)
        setField(state, f, sampleValue(f));
    return state;
}

// A patterned save state whose fields hold LoadedValues.
inline QByteArray loadedState(int seed = 0)
{
    QByteArray state = patternedState(MinimumStateSize, seed);
    for (const StoredAndShown &v : LoadedValues)
        setField(state, field(v.box), v.stored);
    return state;
}

inline QStringList sampleTexts()
{
    QStringList texts;
    for (const Field &f : FieldMap)
        texts << QString::number(sampleValue(f));
    return texts;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size()
        && f.flush();
}

// Puts bytes into the same file without cutting it first, as the game
// saving in place would.
inline bool rewriteInPlace(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.write(bytes) == bytes.size() && f.flush();
}

// What the system says of the file at path (all zero when there is none).
inline struct stat statOf(const QString &path)
{
    struct stat st { };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Offsets at which two images differ, as text, so a failure says where.
inline QString differences(const QByteArray &actual, const QByteArray &expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("size %1, expected %2").arg(actual.size()).arg(expected.size());
    QStringList out;
    for (qint64 i = 0; i < actual.size() && out.size() < 12; ++i) {
        if (actual[i] != expected[i]) {
            out << QStringLiteral("@%1: %2 expected %3")
                       .arg(i)
                       .arg(static_cast<quint8>(actual[i]), 2, 16, QLatin1Char('0'))
                       .arg(static_cast<quint8>(expected[i]), 2, 16, QLatin1Char('0'));
        }
    }
    return out.join(QStringLiteral(", "));
}

// Everything in a folder (hidden files too), to see that nothing was left behind.
inline QStringList folderEntries(const QString &dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The fourteen boxes' texts in field order.
inline QStringList boxTexts(const EditorControls &controls)
{
    QStringList out;
    for (const Field &f : FieldMap)
        out << controls.text(f);
    return out;
}

// Texts a user might have typed, different in every box; all within the
// limits so the change events leave them as they are. Beside each, the value
// a save stores for it, worked out by hand.
struct UserEdit {
    const char *text;
    quint32 stored;
};
// clang-format off
inline constexpr std::array<UserEdit, FieldCount> UserEdits{{
    {"150", 200}, {"100.5", 100}, {"998.7", 999}, {"12abc", 12}, {"", 0}, {"abc", 0}, {"7", 7},
    {"0", 0}, {"1 2", 12}, {"999", 999}, {"12.5", 12}, {"13.5", 14}, {"9999", 9999}, {"-", 0},
}};
// clang-format on

// The file a save of userEdits() makes of original, from the values worked
// out by hand beside those texts; with money, both money copies hold 999,999.
inline QByteArray savedEdits(QByteArray original, bool money = true)
{
    for (std::size_t i = 0; i < FieldCount; ++i)
        setField(original, FieldMap[i], UserEdits[i].stored);
    if (money)
        setMoneyMaxed(original);
    return original;
}

// The bytes the editor reads of a whole file's image.
inline StateBytes bytesOf(const QByteArray &image)
{
    StateBytes bytes;
    for (const Region &r : ReadRegions) {
        for (qint64 at = r.offset; at < r.end(); ++at)
            bytes.set(at, static_cast<quint8>(image.at(at)));
    }
    return bytes;
}

// The texts of UserEdits in field order.
inline QStringList userEdits()
{
    QStringList texts;
    for (const UserEdit &e : UserEdits)
        texts << QString::fromLatin1(e.text);
    return texts;
}

inline void setBoxTexts(EditorControls &controls, const QStringList &texts)
{
    for (std::size_t i = 0; i < FieldCount; ++i)
        controls.setText(FieldMap[i], texts.value(static_cast<qsizetype>(i)));
}

// Paths that name no save state, made in dir, for the refusal tests (the
// kinds of addBadTargetRows). Returns an empty text when the kind cannot be
// made here.
inline QString badTarget(const QString &dir, const QString &kind)
{
    const QString path = dir + QStringLiteral("/game.zst");
    if (kind == QLatin1String("missing"))
        return path;
    if (kind == QLatin1String("folder"))
        return QDir(dir).mkdir(QStringLiteral("game.zst")) ? path : QString();
#ifdef _WIN32
    // Windows names its devices (see addBadTargetRows); it has no FIFOs or
    // sockets in folders, QFile::link makes shortcuts (.lnk) that the system
    // does not follow, and permission bits are POSIX.
    if (kind.startsWith(QLatin1String("device name ")))
        return kind.mid(12).replace(QLatin1String("<dir>"), dir);
    static const QStringList posixOnly{QStringLiteral("fifo"), QStringLiteral("device"),
        QStringLiteral("socket"), QStringLiteral("dangling link"), QStringLiteral("link to folder"),
        QStringLiteral("loop of links"), QStringLiteral("permission denied")};
    if (posixOnly.contains(kind))
        return {};
#else
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0 ? path : QString();
    if (kind == QLatin1String("device"))
        return QFileInfo::exists(QStringLiteral("/dev/null")) ? QStringLiteral("/dev/null")
                                                              : QString();
#endif
    if (kind == QLatin1String("empty"))
        return writeFile(path, {}) ? path : QString();
    if (kind == QLatin1String("short"))
        return writeFile(path, patternedState(1000)) ? path : QString();
    if (kind == QLatin1String("one byte short"))
        return writeFile(path, patternedState(MinimumStateSize - 1)) ? path : QString();
    if (kind == QLatin1String("dangling link"))
        return QFile::link(dir + QStringLiteral("/gone.zst"), path) ? path : QString();
    if (kind == QLatin1String("link to folder")) {
        if (!QDir(dir).mkdir(QStringLiteral("saves")))
            return {};
        return QFile::link(dir + QStringLiteral("/saves"), path) ? path : QString();
    }
    if (kind == QLatin1String("loop of links")) {
        const QString other = dir + QStringLiteral("/other.zst");
        return QFile::link(other, path) && QFile::link(path, other) ? path : QString();
    }
    if (kind == QLatin1String("name too long"))
        return dir + u'/' + QString(300, u'n') + QStringLiteral(".zst");
#ifndef _WIN32
    if (kind == QLatin1String("socket")) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (fd < 0 || name.size() >= qsizetype(sizeof addr.sun_path))
            return {};
        std::copy(name.begin(), name.end(), addr.sun_path);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        ::close(fd); // the socket file stays
        return bound ? path : QString();
    }
#endif
    // A compressed file as long as a save state, named like one.
    static const std::array<std::pair<const char *, QByteArray>, 5> signatures{{
        {"Zstandard", QByteArray("\x28\xB5\x2F\xFD", 4)},
        {"gzip", QByteArray("\x1F\x8B\x08", 3)},
        {"xz", QByteArray("\xFD\x37\x7A\x58\x5A\x00", 6)},
        {"bzip2", QByteArray("BZh9", 4)},
        {"zip", QByteArray("PK\x03\x04", 4)},
    }};
    for (const auto &[name, head] : signatures) {
        if (kind == QLatin1String(name)) {
            QByteArray state = patternedState(MinimumStateSize + 100);
            state.replace(0, head.size(), head);
            return writeFile(path, state) ? path : QString();
        }
    }
    if (kind == QLatin1String("name with a NUL"))
        return path + QChar(u'\0') + QStringLiteral("x");
#ifndef _WIN32
    if (kind == QLatin1String("permission denied")) {
        // A folder that may not be searched; the superuser may search any.
        if (::geteuid() == 0 || !QDir(dir).mkdir(QStringLiteral("locked")))
            return {};
        const QString inside = dir + QStringLiteral("/locked/game.zst");
        if (!writeFile(inside, patternedState()))
            return {};
        ::chmod(QFile::encodeName(dir + QStringLiteral("/locked")).constData(), 0);
        return inside;
    }
#endif
    return {};
}

// Removes the files of dir whose names are not valid text, which Qt cannot
// name (and so cannot remove).
inline void removeUnnamedFiles(const QString &dir)
{
#ifdef _WIN32
    Q_UNUSED(dir) // every Windows name is text
#else
    DIR *d = ::opendir(QFile::encodeName(dir).constData());
    if (!d)
        return;
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (QFile::encodeName(QFile::decodeName(name)) != name)
            ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
#endif
}

// The rows shared by the load and save refusal tests: the kind of path, the
// problem the outcome names and its detail: for a failed step of the file
// layer its reason and error number, for a compressed file its format.
inline void addBadTargetRows()
{
    using P = Outcome::Problem;
    using W = file::Why;
    using C = Compression;
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("problem");
    QTest::addColumn<int>("why");
    QTest::addColumn<int>("errorNumber");
    const auto row = [](const char *name, P p, W w = W::None, int e = 0) {
        QTest::newRow(name) << QString::fromLatin1(name) << int(p) << int(w) << e;
    };
    const auto compressed = [](const char *name, C c) {
        QTest::newRow(name) << QString::fromLatin1(name) << int(P::Compressed) << int(c) << 0;
    };
    compressed("Zstandard", C::Zstandard);
    compressed("gzip", C::Gzip);
    compressed("xz", C::Xz);
    compressed("bzip2", C::Bzip2);
    compressed("zip", C::Zip);
    row("missing", P::File, W::System, ENOENT);
    row("folder", P::File, W::Folder);
    row("fifo", P::File, W::Fifo);
    row("device", P::File, W::Device);
    row("socket", P::File, W::Socket);
    row("empty", P::TooShort);
    row("short", P::TooShort);
    row("one byte short", P::TooShort);
    row("dangling link", P::File, W::System, ENOENT);
    row("link to folder", P::File, W::Folder);
    row("loop of links", P::File, W::System, ELOOP);
    row("name too long", P::File, W::System, ENAMETOOLONG);
    row("name with a NUL", P::File, W::BadName);
    row("permission denied", P::File, W::System, EACCES);
#ifdef _WIN32
    // Windows' device names, refused by their name before anything is opened.
    const auto device = [](const char *name, const char *path) {
        QTest::newRow(name) << QStringLiteral("device name ") + QString::fromUtf8(path)
                            << int(P::File) << int(W::Device) << 0;
    };
    device("NUL", "NUL");
    device("con.zst in a folder", "<dir>/con.zst");
    device("COM1 with an extension", "<dir>\\COM1.zst");
    device("LPT9", "<dir>/LPT9");
    device("nul with a space before its extension", "<dir>/nul .zst");
    device("COM superscript one", "<dir>/COM\u00B9");
    device("device namespace", "\\\\.\\NUL");
    device("pipe namespace", "\\\\.\\pipe\\tln");
    device("GLOBALROOT", "\\\\?\\GLOBALROOT\\Device\\Null");
#endif
}

// Checks an outcome against a row of addBadTargetRows.
inline bool isRefusal(const Outcome &o, int problem, int why, int errorNumber)
{
    if (o.status() != Outcome::Status::Failed || int(o.problem()) != problem)
        return false;
    if (o.problem() == Outcome::Problem::Compressed)
        return int(o.compression()) == why;
    return o.problem() != Outcome::Problem::File
        || (int(o.cause().why) == why && o.cause().errorNumber == errorNumber);
}

// Boxes that hold whatever they are given: no change event, no limit. Shows
// what the save routine itself does with texts the window would never let
// through.
class PlainControls : public EditorControls {
public:
    QString text(const Field &f) const override { return texts.at(fieldPosition(f)); }
    void setText(const Field &f, const QString &t) override
    {
        texts.at(fieldPosition(f)) = t;
        ++sets;
    }
    bool maxOutMoney() const override { return money; }
    void setBusy(bool b) override { busy = b; }

    std::array<QString, FieldCount> texts;
    bool money = false;
    bool busy = false;
    int sets = 0;
};

} // namespace tln::testing
