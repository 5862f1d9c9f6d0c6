#include "virtualstore.h"

#include "winpath.h"

namespace tln::file::win {

std::optional<QString> virtualStoreCopyPath(
    const QString &finalPath, const VirtualStoreFolders &folders)
{
    const QString file = plainForm(finalPath);
    const QString windows = plainForm(folders.windows);
    const QString localAppData = plainForm(folders.localAppData);
    if (!startsWithDrive(file) || !startsWithDrive(windows) || localAppData.isEmpty())
        return std::nullopt;
    // Only the system drive is virtualized.
    if (file.left(2).compare(windows.left(2), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    bool under = false;
    for (const QString &given :
        {folders.programFiles, folders.programFilesX86, folders.programData, folders.windows}) {
        const QString folder = plainForm(given);
        if (folder.size() > 3 && file.size() > folder.size() + 1
            && file.startsWith(folder, Qt::CaseInsensitive) && file[folder.size()] == u'\\')
            under = true;
    }
    if (!under)
        return std::nullopt;
    return localAppData + QStringLiteral("\\VirtualStore") + file.mid(2);
}

} // namespace tln::file::win
