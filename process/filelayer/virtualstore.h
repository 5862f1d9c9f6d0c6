#pragma once
// Where Windows keeps an older program's VirtualStore copy of a file,
// decided without asking Windows: pure, with no system header, so that its
// rule runs on every system; windows.cpp hands in the folders and the
// file's final path and looks for the copy.

#include <QString>

#include <optional>

namespace tln::file::win {

// The folders Windows virtualizes for older programs (%ProgramFiles%,
// %ProgramFiles(x86)%, %ProgramData%, %windir%: the system-wide folders
// named in Mark Russinovich, "Inside Windows Vista User Account Control",
// TechNet Magazine, June 2007, "File Virtualization"), best as their final
// paths, so that a folder reached through a junction is known by where it
// leads; and where the copies go: %LOCALAPPDATA%. An empty one is left out.
struct VirtualStoreFolders {
    QString programFiles;
    QString programFilesX86;
    QString windows;
    QString localAppData;
    QString programData;
};
// Where Windows would keep an older program's copy of the file whose final
// path (GetFinalPathNameByHandleW, "\\?\C:\Program Files (x86)\Game\a.zst")
// is given: the same path without its drive, under the VirtualStore folder.
// Only for a file under a virtualized folder (compared without regard to
// case) on the system drive, which is the drive of %windir%. Nothing
// otherwise. The copy's path is in Windows' plain form ("C:\Users\..."),
// without the prefix.
std::optional<QString> virtualStoreCopyPath(
    const QString &finalPath, const VirtualStoreFolders &folders);

} // namespace tln::file::win
