#include "osdlg.h"

#include <QFileDialog>
#include <QWidget>

namespace tln {

OSdlg::OSdlg(QWidget *parent) : QObject(parent), m_parent(parent)
{
    setObjectName(QStringLiteral("OSdlg"));
}

bool OSdlg::ShowOpen()
{
    std::optional<QString> chosen;
    if (m_chooser) {
        chosen = m_chooser(*this);
    } else {
        // No filter and no starting folder: a save state has no fixed
        // extension. ExistingFile accepts only a file that is there.
        QFileDialog dialog(m_parent, DialogTitle);
        dialog.setObjectName(QStringLiteral("OSdlgWindow"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    if (!chosen)
        return false;
    FileName = *chosen;
    return true;
}

} // namespace tln
