#include "files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tln::testing {

bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size()
        && f.flush())
        return true;
    if (error)
        *error = f.errorString();
    return false;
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
// link), so that it can be removed. Windows will not remove a read-only
// file either: its attribute goes too.
void openUp(const QString &dir)
{
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QString &entry : folderEntries(dir)) {
        const QFileInfo info(dir + u'/' + entry);
        if (info.isDir() && !info.isSymLink())
            openUp(info.filePath());
#ifdef Q_OS_WIN
        else if (info.isFile())
            QFile::setPermissions(info.filePath(), QFile::ReadOwner | QFile::WriteOwner);
#endif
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
    QString why;
    if (!writeFile(path, bytes, &why))
        qFatal("could not write the fixture %s: %s", qPrintable(path), qPrintable(why));
    return path;
}

} // namespace tln::testing
