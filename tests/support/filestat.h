#pragma once
// A path as the system's own calls take it, and what stat() says of the file
// there: its inode, links, owner, mode and size. POSIX's call, which MinGW
// offers on Windows too.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace tln::testing {

inline QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// What the system says of the file at path (all zero when there is none).
inline struct stat statOf(const QString &path)
{
    struct stat st = {};
    ::stat(encoded(path).constData(), &st);
    return st;
}

} // namespace tln::testing
