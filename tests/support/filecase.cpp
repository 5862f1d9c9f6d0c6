#include "filecase.h"

#include "faultseam.h"

#include <QDir>
#include <QTest>

namespace tln::testing {

void FileCase::init()
{
    failFileOperation(0);
    actAtFileStep({});
    m_dir.emplace();
    m_path = m_dir->filePath(QStringLiteral("game.zst"));
    QVERIFY(m_dir->isValid());
}

void FileCase::cleanup()
{
    actAtFileStep({});
    failFileOperation(0);
    m_dir.reset();
}

QString FileCase::shownPath() const
{
    return QDir::toNativeSeparators(m_path);
}

} // namespace tln::testing
