#pragma once
// What the tests do to files that only a POSIX system can: look at a file's
// inode and mode, cut it, put another file or a FIFO in its place as another
// program would, make the paths the refusal tests need (FIFOs, sockets,
// folders that may not be searched), and remove names Qt cannot spell.
// Header only, kept apart so the support library stays portable.

#include "files.h"
#include "states.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
// Built for Windows too (run under Wine): there the POSIX-only kinds of
// path cannot be made, and their rows are skipped.
#include "windowsfiles.h"
#else
#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace tln::testing {

inline QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// What the system says of the file at path (all zero when there is none).
inline struct stat statOf(const QString &path)
{
    struct stat st { };
    ::stat(encoded(path).constData(), &st);
    return st;
}

// Cuts the file at path to size bytes in place, as truncate(2) does.
inline bool cutTo(const QString &path, qint64 size)
{
    return QFile::resize(path, size);
}

// Sets the file's last-write time to now without writing a byte, as touch(1)
// does.
inline bool touch(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite)
        && f.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

// A file put in the path's place, as a program that saves by rename does.
inline bool replaceWith(const QString &path, const QByteArray &bytes)
{
    const QString temp = path + QStringLiteral(".new");
#ifdef _WIN32
    return writeFile(temp, bytes)
        && ::MoveFileExW(
            windowsPath(temp).c_str(), windowsPath(path).c_str(), MOVEFILE_REPLACE_EXISTING);
#else
    return writeFile(temp, bytes)
        && ::rename(encoded(temp).constData(), encoded(path).constData()) == 0;
#endif
}

// The file at path renamed to away (as a game that keeps a backup does) and
// a new file written at path. Windows allows this while another program has
// the file open, if that program shares deletion.
inline bool moveAwayAndReplace(const QString &path, const QString &away, const QByteArray &bytes)
{
#ifdef _WIN32
    const bool moved = ::MoveFileExW(windowsPath(path).c_str(), windowsPath(away).c_str(), 0);
#else
    const bool moved = ::rename(encoded(path).constData(), encoded(away).constData()) == 0;
#endif
    return moved && writeFile(path, bytes);
}

inline bool replaceWithFifo(const QString &path)
{
#ifdef _WIN32
    Q_UNUSED(path)
    return false; // no FIFOs in Windows folders
#else
    return QFile::remove(path) && ::mkfifo(encoded(path).constData(), 0644) == 0;
#endif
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
    static const std::array<std::pair<const char *, QByteArray>, 5> signatures{{
        {"Zstandard", QByteArray("\x28\xB5\x2F\xFD", 4)},
        {"gzip", QByteArray("\x1F\x8B\x08", 3)},
        {"xz", QByteArray("\xFD\x37\x7A\x58\x5A\x00", 6)},
        {"bzip2", QByteArray("BZh9", 4)},
        {"zip", QByteArray("PK\x03\x04", 4)},
    }};
    for (const auto &[name, head] : signatures) {
        if (kind == QLatin1String(name)) {
            QByteArray state = patternedState(KnownStateSize + 100);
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
