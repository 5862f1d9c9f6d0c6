#pragma once
// How a path given by the user becomes the one Windows' wide calls take,
// decided without asking Windows: pure, with no system header, so that its
// table runs on every system; windows.cpp hands in the current folders.

#include "filelayer.h"

#include <QString>
#include <QStringView>

#include <functional>

namespace tln::file::win {

// Names Windows keeps for devices in every folder, with or without an
// extension: "NUL", "con.zst", "COM1.txt". The digits ¹ ² ³ count as well.
bool isDeviceName(QString name);

// The current folder, as Windows keeps it: for drive 0 the program's own,
// for a drive letter ('D') the one last used on that drive (empty when
// none was). Asked only for a path that is not absolute.
using CurrentFolder = std::function<QString(QChar drive)>;

// A path as Windows' wide calls take it: absolute, in the \\?\ form that
// Windows passes on exactly as written and at any length ("\\?\C:\saves\a
// b.zst", "\\?\UNC\server\share\a.zst"). Only a drive path or a share path is
// a file: anything else (\\.\, \??\, \\?\GLOBALROOT, \\?\PhysicalDrive0,
// \\?\pipe\x, \\?\C:, \\server\pipe\x, \\server\mailslot\x) is refused as a
// device, and a device name in any part ("NUL", "con.zst") too. A relative
// path is made absolute from the current folder; "." and ".." are resolved,
// never above the drive or the share; forward slashes are backslashes. A
// part ending in a dot or a space is refused (BadName), because Windows would
// open the name without them; so is a NUL.
struct SystemPath {
    Result result;
    QString path; // when result is ok; never with a separator at its end but a root's
    // The path given ended in a separator: it may name a folder, never a
    // file (Windows would open the file all the same).
    bool endsInSeparator = false;
};
SystemPath systemPath(const QString &given, const CurrentFolder &current);

// "X:" at the start of a path.
bool startsWithDrive(QStringView path);

// A path in Windows' plain form, as a user reads it: backslashes, without
// the \\?\ prefix ("\\?\UNC\server\share" is "\\server\share") and
// without a separator at its end but a drive root's.
QString plainForm(QString path);

} // namespace tln::file::win
