#pragma once
// What another program (the game, another editor) does to a save state
// behind the editor's back: cuts it, touches it, puts another file or a FIFO
// in its place, moves it away. Through Qt where Qt can, otherwise with each
// system's own calls (rename on POSIX, MoveFileEx on Windows); Windows has no
// FIFOs, so there replaceWithFifo says it could not. Header only.

#include "files.h"
#include "filestat.h"

#include <QDateTime>
#include <QFile>

#ifdef _WIN32
#include "windowsfiles.h"
#else
#include <sys/stat.h>
#endif

#include <cstdio>

namespace tln::testing {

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

} // namespace tln::testing
