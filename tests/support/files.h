#pragma once
// Whole files for the tests: written, read and listed through Qt, and one
// temporary folder that makes them. QtCore only, so it builds wherever the
// tests do.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tln::testing {

// The whole file at path: written anew (created or cut first), or read.
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// Puts bytes into the same file without cutting it first, as the game
// saving in place would.
bool rewriteInPlace(const QString &path, const QByteArray &bytes);

// Everything in a folder (hidden files too), to see that nothing was left
// behind.
QStringList folderEntries(const QString &dir);

// A new temporary folder for one test case, removed with everything in it
// afterwards, even what a test made read-only or unsearchable.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QStringList entries() const { return folderEntries(path()); }

    // Writes bytes into the file name here and returns its path. A fixture
    // that cannot be written ends the program: no test could mean anything.
    QString makeFile(const QString &name, const QByteArray &bytes) const;

private:
    QTemporaryDir m_dir;
};

} // namespace tln::testing
