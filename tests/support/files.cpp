#include "files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tln::testing {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size()
        && f.flush();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool rewriteInPlace(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.write(bytes) == bytes.size() && f.flush();
}

QStringList folderEntries(const QString &dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

namespace {

// Lets the owner into a folder and every folder below it (never through a
// link), so that it can be removed.
void openUp(const QString &dir)
{
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QString &entry : folderEntries(dir)) {
        const QFileInfo info(dir + u'/' + entry);
        if (info.isDir() && !info.isSymLink())
            openUp(info.filePath());
    }
}

} // namespace

TempFolder::TempFolder() = default;

TempFolder::~TempFolder()
{
    if (m_dir.isValid())
        openUp(m_dir.path());
}

QString TempFolder::makeFile(const QString &name, const QByteArray &bytes) const
{
    const QString path = filePath(name);
    if (!writeFile(path, bytes))
        qFatal("could not write the fixture %s", qPrintable(path));
    return path;
}

} // namespace tln::testing
