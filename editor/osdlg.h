#pragma once
// The file-open dialog of the editor: a title, the chosen file's path, and
// ShowOpen. It is the platform's own dialog wherever Qt's platform
// integration offers one (Windows' on Windows, the desktop's where its
// platform theme provides one), and Qt's own widget dialog elsewhere.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tln {

class OSdlg : public QObject {
    Q_OBJECT
public:
    explicit OSdlg(QWidget *parent);

    QString DialogTitle = QStringLiteral("Load ZST file...");
    // The full path of the last confirmed choice; empty until there is one.
    QString FileName;

    // Shows the dialog modally. On a confirmed choice FileName becomes the
    // chosen path and the result is true; a cancel leaves FileName alone.
    bool ShowOpen();

    // Stands in for the user: returns the chosen path, or nothing for a
    // cancel. When set, no dialog is shown.
    using Chooser = std::function<std::optional<QString>(const OSdlg &)>;
    void setChooser(Chooser chooser) { m_chooser = std::move(chooser); }

private:
    QWidget *m_parent;
    Chooser m_chooser;
};

} // namespace tln
