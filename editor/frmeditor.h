#pragma once
// The editor window: fourteen text boxes for the values of one save state,
// the "Max Out Money" check box, the menus and the file-open dialog. The
// save-state routines reach the boxes through tln::EditorControls, which the
// window implements over its widgets.

#include "controls.h"
#include "messages.h"
#include "osdlg.h"
#include "statefile.h"

#include <QMainWindow>

#include <array>
#include <memory>
#include <optional>

class QCheckBox;
class QLineEdit;
class QMimeData;

namespace tln {

class frmEditor : public QMainWindow, public EditorControls {
    Q_OBJECT
public:
    explicit frmEditor(QWidget *parent = nullptr);
    ~frmEditor() override;

    // EditorControls
    QString text(const Field &field) const override;
    void setText(const Field &field, const QString &text) override;
    bool maxOutMoney() const override;
    void setBusy(bool busy) override;

    QLineEdit *box(const Field &field) const;
    QCheckBox *moneyBox() const { return m_money; }
    OSdlg &dialog() const { return *m_dialog; }
    // The file the boxes came from, which Save writes to: the last file that
    // loaded. Empty until one has.
    const QString &loadedFile() const { return m_loadedFile; }

    // Where message boxes go. The window does not take ownership; nullptr
    // brings back the real message boxes.
    void setMessageSink(MessageSink *sink);

    // Loads path as a confirmed choice in the dialog does: on success it
    // becomes the loaded file, which Save writes to; on failure a message
    // says why and nothing changes.
    void openFile(const QString &path);

    // What a drop of this data does. Exactly one URL is taken: a file: URL
    // with no host or the host "localhost" and an absolute path loads that
    // file; any other URL is refused with a message that names it and says
    // why. Anything else (text, several URLs) is not taken at all.
    struct Drop {
        bool taken = false;
        QString file; // the local file to load
        QString refusal; // else why not, for the message
    };
    static Drop dropOf(const QMimeData *data);

public slots:
    void loadCommand();
    void saveCommand();
    void exitCommand();
    void aboutCommand();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildControls(QWidget *client);
    void createCommands();
    void tell(QMessageBox::Icon icon, const QString &text);
    bool isCommandKey(const QKeyEvent *key) const;
    void leaveMenus();

    std::array<QLineEdit *, FieldCount> m_boxes{};
    QCheckBox *m_money = nullptr;
    OSdlg *m_dialog = nullptr;
    QList<QAction *> m_commandKeys;
    MessageBoxSink m_boxSink;
    MessageSink *m_sink = &m_boxSink;
    bool m_busy = false;
    QString m_loadedFile;
    // The loaded file as it was read or last saved, to notice when another
    // program writes it before the next save.
    std::optional<Baseline> m_loaded;
};

} // namespace tln
