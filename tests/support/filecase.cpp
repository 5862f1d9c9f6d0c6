#include "filecase.h"

#include "faultseam.h"

#include <QDir>

namespace tln::testing {

bool FileCase::startCase()
{
    failFileOperation(0);
    actAtFileStep({});
    m_dir.emplace();
    m_path = m_dir->filePath(QStringLiteral("game.zst"));
    return m_dir->isValid();
}

QString FileCase::shownPath() const
{
    return QDir::toNativeSeparators(m_path);
}

void FileCase::endCase()
{
    actAtFileStep({});
    failFileOperation(0);
    m_dir.reset();
}

} // namespace tln::testing
