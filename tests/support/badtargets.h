#pragma once
// The paths the refusal rows name (addBadTargetRows in refusalrows.h), made
// as each system can: FIFOs, sockets, links and folders that may not be
// searched on POSIX, device names on Windows, and on both short, empty and
// compressed files; and the removal of names Qt cannot spell. A kind the
// system cannot make comes back empty, and its row is skipped. Header only.

#include "files.h"
#include "filestat.h"
#include "states.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef _WIN32
#include <QStringList>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <utility>

namespace tln::testing {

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
        return ::mkfifo(encoded(path).constData(), 0644) == 0 ? path : QString();
    if (kind == QLatin1String("device"))
        return QFileInfo::exists(QStringLiteral("/dev/null")) ? QStringLiteral("/dev/null")
                                                              : QString();
#endif
    if (kind == QLatin1String("empty"))
        return writeFile(path, {}) ? path : QString();
    if (kind == QLatin1String("short"))
        return writeFile(path, patternedState(1000)) ? path : QString();
    if (kind == QLatin1String("one byte short"))
        return writeFile(path, patternedState(KnownStateSize - 1)) ? path : QString();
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
        const QByteArray name = encoded(path);
        if (fd < 0 || name.size() >= qsizetype(sizeof addr.sun_path))
            return {};
        std::copy(name.begin(), name.end(), addr.sun_path);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        ::close(fd); // the socket file stays
        return bound ? path : QString();
    }
#endif
    // A compressed file as long as a save state, named like one.
    static const std::array<std::pair<const char *, QByteArray>, 11> signatures{{
        {"Zstandard", QByteArray("\x28\xB5\x2F\xFD", 4)},
        {"skippable frame 50", QByteArray("\x50\x2A\x4D\x18", 4)},
        {"skippable frame 5A", QByteArray("\x5A\x2A\x4D\x18", 4)},
        {"skippable frame 5F", QByteArray("\x5F\x2A\x4D\x18", 4)},
        {"LZ4", QByteArray("\x04\x22\x4D\x18", 4)},
        {"legacy LZ4", QByteArray("\x02\x21\x4C\x18", 4)},
        {"gzip", QByteArray("\x1F\x8B\x08", 3)},
        {"xz", QByteArray("\xFD\x37\x7A\x58\x5A\x00", 6)},
        {"bzip2", QByteArray("BZh9", 4)},
        {"bzip2 of the smallest blocks", QByteArray("BZh1", 4)},
        {"zip", QByteArray("PK\x03\x04", 4)},
    }};
    for (const auto &[name, head] : signatures) {
        if (kind == QLatin1String(name)) {
            QByteArray state = patternedState(KnownStateSize + 100);
            state.replace(0, head.size(), head);
            return writeFile(path, state) ? path : QString();
        }
    }
    // A real save state compressed, much shorter than one.
    static const std::array<std::pair<const char *, const char *>, 3> compressed{{
        {"gzip of a save state", ":/compressed/game.zst.gz"},
        {"xz of a save state", ":/compressed/game.zst.xz"},
        {"Zstandard of a save state", ":/compressed/game.zst.zst"},
    }};
    for (const auto &[name, resource] : compressed) {
        if (kind == QLatin1String(name)) {
            QFile in(QString::fromLatin1(resource));
            return in.open(QIODevice::ReadOnly) && writeFile(path, in.readAll()) ? path : QString();
        }
    }
    if (kind == QLatin1String("name with a NUL"))
        return path + QChar(u'\0') + QStringLiteral("x");
#ifndef _WIN32
    if (kind == QLatin1String("name that is not UTF-8")) {
        // The file b\xFF.zst, as Qt (and its file dialog) reads its name;
        // a file of the very name Qt shows lies beside it.
        const QByteArray raw = encoded(dir) + QByteArray("/b\xFF.zst");
        const QString shown = dir + QStringLiteral("/b\uFFFD.zst");
        const QByteArray state = patternedState(KnownStateSize);
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const bool made = fd >= 0 && ::write(fd, state.constData(), state.size()) == state.size();
        if (fd >= 0)
            ::close(fd);
        return made && writeFile(shown, state) ? shown : QString();
    }
#endif
#ifndef _WIN32
    if (kind == QLatin1String("permission denied")) {
        // A folder that may not be searched; the superuser may search any.
        if (::geteuid() == 0 || !QDir(dir).mkdir(QStringLiteral("locked")))
            return {};
        const QString inside = dir + QStringLiteral("/locked/game.zst");
        if (!writeFile(inside, patternedState()))
            return {};
        ::chmod(encoded(dir + QStringLiteral("/locked")).constData(), 0);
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
    DIR *d = ::opendir(encoded(dir).constData());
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

} // namespace tln::testing
