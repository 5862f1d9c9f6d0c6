#include "osdlg.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QWidget>

namespace tln {

namespace {

// Where the file dialog is Qt's own widget dialog, a name typed into its
// name field is taken as typed. (A platform's own dialog has no such field
// in Qt, and answers with the file its user chose.) Qt's dialog answers with
// the entries selected in its list whenever there are any, and reads the
// typed text only when there are none. While the user types, it selects in
// the list whatever the text names so far, each folder on the way included,
// and does not always let go of it again: after ".../saves/old/.." the
// folder the dialog shows stays selected, and then the confirmed
// ".../saves/old/../name" is taken as that folder: the dialog opens it
// (where it already is), clears the name field and loads nothing. Here a
// typed name that names an existing file is the answer, whatever the list
// holds; anything else (a folder, a name that is not there) goes to the
// dialog's own handling.
class OpenDialog : public QFileDialog {
public:
    OpenDialog(QWidget *parent, const QString &title) : QFileDialog(parent, title) { }

    // The file the user confirmed.
    QString chosen() const { return m_typed.isEmpty() ? selectedFiles().value(0) : m_typed; }

    void accept() override
    {
        const auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        const QString typed = name ? name->text() : QString();
        if (!typed.isEmpty()) {
            // A relative name is taken from the folder the dialog shows.
            const QFileInfo file(directory(), typed);
            if (file.exists() && !file.isDir()) {
                m_typed = file.absoluteFilePath();
                done(Accepted);
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    QString m_typed;
};

} // namespace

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
        // extension. ExistingFile accepts only a file that is there. No
        // option either: the platform's own dialog is used where there is
        // one, with the places and folders its users know. Qt still starts
        // it in the folder Qt's dialog showed last (else the current one).
        OpenDialog dialog(m_parent, DialogTitle);
        dialog.setObjectName(QStringLiteral("OSdlgWindow"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (dialog.exec() == QDialog::Accepted && !dialog.chosen().isEmpty())
            chosen = dialog.chosen();
    }
    if (!chosen)
        return false;
    FileName = *chosen;
    return true;
}

} // namespace tln
