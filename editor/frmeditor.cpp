#include "frmeditor.h"

#include "appinfo.h"
#include "credits.h"
#include "fieldlimit.h"
#include "layout.h"
#include "statefile.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStringDecoder>
#include <QUrl>

#include <string_view>

// The pictures live in the editor's static library, whose resources are not
// registered on their own.
static void registerEditorResources()
{
    Q_INIT_RESOURCE(resources);
#ifdef Q_OS_WIN
    // Windows has no DejaVu Sans of its own; the program carries it.
    static const int font
        = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/DejaVuSans.ttf"));
    Q_UNUSED(font)
#endif
}

namespace tln {

namespace {

// The size of a desktop's dialog text at 96 dots per inch, for the layout
// drawn at one and a half times its design size (layout.h). Every caption
// still fits its label with room to spare: the widest, "Current Stamina:",
// takes 111 of its 122 pixels, where it took 77 of 81 at the design's 9
// pixels. DejaVu Sans is on every Linux desktop, and the Windows build
// carries it, so the widths are nearly the same on both (under Wine too).
QFont controlsFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
#ifdef Q_OS_WIN
    // Windows hints fully by default, which widens the glyphs unevenly;
    // hinting the height alone, as Linux desktops do, keeps the widths the
    // font was drawn with.
    font.setHintingPreference(QFont::PreferVerticalHinting);
#endif
    return font;
}

// A text of ours with its length known, so nothing searches for its end.
QString latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString aboutText()
{
    return QStringList{
        latin1(credits::text(credits::AuthorCredit)),
        latin1(credits::text(credits::OffsetsCredit)),
        QString(),
        latin1(credits::text(credits::Thanks)),
        QString::fromLatin1(credits::Contact),
    }
        .join(u'\n');
}

} // namespace

frmEditor::frmEditor(QWidget *parent) : QMainWindow(parent)
{
    registerEditorResources();
    setObjectName(QStringLiteral("frmEditor"));
    setWindowTitle(QStringLiteral("Tillvane ZST Editor"));
    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addFile(QStringLiteral(":/icons/tln-%1.png").arg(size), QSize(size, size));
    setWindowIcon(icon);

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(layout::clientSize());
    client->setFont(controlsFont());
    setCentralWidget(client);
    buildControls(client);

    m_dialog = new OSdlg(this);
    createCommands();

    // Nothing in the window follows a change of size.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    setAcceptDrops(true);
    m_boxes[0]->setFocus();
}

frmEditor::~frmEditor()
{
    setBusy(false);
}

void frmEditor::buildControls(QWidget *client)
{
    QWidget *previous = nullptr;
    QList<QFrame *> lines;
    for (const layout::Item &item : layout::Items) {
        QWidget *widget = nullptr;
        switch (item.kind) {
        case layout::Kind::TextBox: {
            const Field &field = *findField(item.name);
            auto *box = new QLineEdit(client);
            // A line edit's usual cap: a huge paste is cut, as in any other
            // box, and the limit then holds what remains.
            box->setMaxLength(MaxTextLength);
            box->setAccessibleName(QString::fromLatin1(field.label));
            box->installEventFilter(this);
            // The change event: typed, pasted and loaded text alike.
            connect(
                box, &QLineEdit::textChanged, this, [this, &field] { LimitField(*this, field); });
            m_boxes[fieldPosition(field)] = box;
            widget = box;
            break;
        }
        case layout::Kind::CheckBox:
            m_money = new QCheckBox(latin1(item.caption), client);
            widget = m_money;
            break;
        case layout::Kind::Label: {
            auto *label = new QLabel(client);
            label->setAutoFillBackground(true);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            const Field *field = findField(item.buddy);
            label->setText(field ? QString::fromLatin1(field->label) : latin1(item.caption));
            widget = label;
            break;
        }
        case layout::Kind::Picture: {
            auto *picture = new QLabel(client);
            picture->setPixmap(QPixmap(QStringLiteral(":/image1.png")));
            picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            widget = picture;
            break;
        }
        case layout::Kind::Line: {
            const QRect r = layout::pixelRect(item);
            auto *line = new QFrame(client);
            line->setFrameShape(r.height() == 1 ? QFrame::HLine : QFrame::VLine);
            line->setFrameShadow(QFrame::Plain);
            line->setLineWidth(1);
            line->setAttribute(Qt::WA_TransparentForMouseEvents);
            lines << line;
            widget = line;
            break;
        }
        }
        widget->setObjectName(QString::fromLatin1(item.name));
        widget->setGeometry(layout::pixelRect(item));
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previous)
                QWidget::setTabOrder(previous, widget);
            previous = widget;
        }
    }
    // The opaque heading label reaches one pixel into its box's edges; the
    // lines stay on top so the frame is whole.
    for (QFrame *line : std::as_const(lines))
        line->raise();

    // Each caption names its box, also to a screen reader.
    for (const layout::Item &item : layout::Items) {
        const Field *field = findField(item.buddy);
        if (item.kind == layout::Kind::Label && field) {
            auto *label = client->findChild<QLabel *>(QString::fromLatin1(item.name));
            label->setBuddy(box(*field));
        }
    }
}

void frmEditor::createCommands()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File"));
    file->menuAction()->setObjectName(QStringLiteral("File"));

    auto command = [this](QWidget *place, const char *name, const QString &caption,
                       const QKeySequence &key, void (frmEditor::*run)()) {
        auto *action = new QAction(caption, this);
        action->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            action->setShortcut(key);
            m_commandKeys << action;
        }
        connect(action, &QAction::triggered, this, run);
        place->addAction(action);
        return action;
    };
    command(file, "Load", QStringLiteral("&Load     "), QKeySequence(Qt::CTRL | Qt::Key_L),
        &frmEditor::loadCommand);
    command(file, "Save", QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S),
        &frmEditor::saveCommand);
    auto *separator = new QAction(this);
    separator->setObjectName(QStringLiteral("Menuseperator"));
    separator->setSeparator(true);
    file->addAction(separator);
    command(file, "Exit", QStringLiteral("&Exit"), QKeySequence(Qt::CTRL | Qt::Key_E),
        &frmEditor::exitCommand);
    // About stands on the menu bar itself and runs at once.
    command(menuBar(), "About", QStringLiteral("&About"), QKeySequence(), &frmEditor::aboutCommand);

    // An open menu, and the menu bar while it is highlighted, hold the
    // keyboard; the command keys still reach the window (eventFilter).
    file->installEventFilter(this);
    menuBar()->installEventFilter(this);
}

void frmEditor::leaveMenus()
{
    // The way a user leaves the menus, Escape on the menu bar: it closes the
    // open menu, clears the highlight and gives the keyboard back to the
    // control that had it.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(menuBar(), &escape);
}

QLineEdit *frmEditor::box(const Field &field) const
{
    return m_boxes.at(fieldPosition(field));
}

QString frmEditor::text(const Field &field) const
{
    return box(field)->text();
}

void frmEditor::setText(const Field &field, const QString &text)
{
    // QLineEdit raises textChanged, synchronously, only for a different text.
    box(field)->setText(text);
}

bool frmEditor::maxOutMoney() const
{
    return m_money->isChecked();
}

void frmEditor::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void frmEditor::setMessageSink(MessageSink *sink)
{
    m_sink = sink ? sink : &m_boxSink;
}

void frmEditor::tell(QMessageBox::Icon icon, const QString &text)
{
    m_sink->show(this, Message{icon, QString::fromLatin1(AppName), text});
}

void frmEditor::openFile(const QString &path)
{
    const Outcome outcome = LoadState(*this, path);
    if (outcome.ok()) {
        m_loadedFile = path;
        m_loaded = outcome.baseline();
        // The file the user chose is loaded, as always; what Windows does to
        // older games' writes into it is said after.
        if (const QString notice = outcome.notice(); !notice.isEmpty())
            tell(QMessageBox::Information, notice);
    } else if (outcome.failed())
        tell(QMessageBox::Warning, outcome.message());
}

void frmEditor::loadCommand()
{
    if (m_dialog->ShowOpen())
        openFile(m_dialog->FileName);
}

void frmEditor::saveCommand()
{
    const QString &path = m_loadedFile;
    const Baseline *reference = m_loaded ? &*m_loaded : nullptr;
    Outcome outcome = SaveState(*this, path, reference);
    // Ask about what the save found; Yes agrees to exactly that state, for
    // that save alone, so a file that changes again while the question is
    // open is asked about again.
    while (outcome.status() == Outcome::Status::Changed) {
        const bool overwrite = m_sink->ask(this,
            Message{QMessageBox::Question, QString::fromLatin1(AppName),
                outcome.message() + QStringLiteral("\nSave over it anyway?")});
        if (!overwrite)
            return; // nothing written; the boxes keep the edits
        const Baseline agreed = *outcome.baseline();
        outcome = SaveState(*this, path, reference, &agreed);
    }
    // After a save that wrote, or tried to, the reference follows what the
    // boxes now show of the file, value by value: the editor's own writes
    // are never taken for another program's.
    if (outcome.baseline())
        m_loaded = outcome.baseline();
    switch (outcome.status()) {
    case Outcome::Status::Done:
        tell(QMessageBox::NoIcon, QStringLiteral("Saved!"));
        break;
    case Outcome::Status::NoFile:
        tell(QMessageBox::Information,
            QStringLiteral("No save state is loaded, so there is nothing to save.\n"
                           "Load one first with File > Load (Ctrl+L)."));
        break;
    case Outcome::Status::Failed:
    case Outcome::Status::Changed:
        tell(QMessageBox::Warning, outcome.message());
        break;
    }
}

void frmEditor::exitCommand()
{
    tell(QMessageBox::NoIcon, QStringLiteral("Bye and thank you for using Tillvane Editor"));
    close();
}

void frmEditor::aboutCommand()
{
    m_sink->show(this,
        Message{QMessageBox::Information, QStringLiteral("About Tillvane Editor"), aboutText()});
}

bool frmEditor::isCommandKey(const QKeyEvent *key) const
{
    const QKeySequence pressed(key->keyCombination());
    return std::any_of(m_commandKeys.cbegin(), m_commandKeys.cend(), [&](const QAction *a) {
        return a->isEnabled() && a->shortcut().matches(pressed) == QKeySequence::ExactMatch;
    });
}

bool frmEditor::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // A text box claims some Ctrl keys for editing (Ctrl+E is "end of
        // line" on X11); the window's commands come first.
        if (isCommandKey(static_cast<QKeyEvent *>(event))) {
            // While a menu is open, Qt offers keys only to the menu's own
            // shortcuts, and a command's dialog or message must not open
            // under a menu that holds the keyboard and the pointer: the menus
            // close first, and then the window's shortcut runs the command
            // as from a box.
            if (watched == menuBar() || qobject_cast<QMenu *>(watched))
                leaveMenus();
            event->ignore();
            return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        // A file dropped on a box loads like one dropped anywhere else,
        // rather than pasting its path as text: the window's own drag and
        // drop handlers take it.
        if (dropOf(static_cast<QDropEvent *>(event)->mimeData()).taken) {
            QMainWindow::event(event);
            return true;
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

frmEditor::Drop frmEditor::dropOf(const QMimeData *data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return {};
    const QUrl url = data->urls().constFirst();
    Drop drop;
    drop.taken = true;
    const QString named = QStringLiteral("Could not load %1: ").arg(url.toDisplayString());
    if (url.scheme().compare(u"file", Qt::CaseInsensitive) != 0) {
#ifdef Q_OS_WIN
        drop.refusal = named
            + QStringLiteral("it is not the address of a file, and only files on this computer "
                             "or its network shares can be loaded.");
#else
        drop.refusal = named
            + QStringLiteral(
                "it is not the address of a file, and only files on this computer can be loaded.");
#endif
        return drop;
    }
    // A file URL names a file on this computer when it has no host or the
    // host "localhost". On Windows, file://server/share/... is a file on a
    // network share, which the system opens as \\server\share\... (the
    // file layer still refuses device paths such as \\.\); elsewhere
    // QUrl::toLocalFile() would turn any other host into the path
    // //host/..., which this system reads as /host/....
    QUrl local = url;
    if (url.host() == u"localhost")
        local.setHost(QString());
#ifndef Q_OS_WIN
    if (!local.host().isEmpty()) {
        drop.refusal = named
            + QStringLiteral("it names a file on the computer \"%1\"; only files on this "
                             "computer can be loaded.")
                  .arg(url.host());
        return drop;
    }
#endif
    // Names are handed to the system as UTF-8, and toLocalFile() reads each
    // byte that is none as U+FFFD, which could name another file: a name
    // that is not UTF-8 is refused, never changed into another.
    // (The decoder decodes only when its result is made into a text.)
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded
        = utf8(QByteArray::fromPercentEncoding(local.path(QUrl::FullyEncoded).toLatin1()));
    if (utf8.hasError()) {
        drop.refusal = named
            + QStringLiteral("its name is not valid UTF-8, so it cannot be given to the editor "
                             "exactly as it is; rename the file to load it.");
        return drop;
    }
    const QString path = local.toLocalFile();
    // "file:name" has a relative path, which says nothing of the folder it
    // would be in.
    if (!QDir::isAbsolutePath(path)) {
        drop.refusal = named
            + QStringLiteral("the address gives no full path to the file, so it is unknown which "
                             "folder it is in.");
        return drop;
    }
    drop.file = path;
    return drop;
}

void frmEditor::dragEnterEvent(QDragEnterEvent *event)
{
    if (dropOf(event->mimeData()).taken)
        event->acceptProposedAction();
}

void frmEditor::dragMoveEvent(QDragMoveEvent *event)
{
    if (dropOf(event->mimeData()).taken)
        event->acceptProposedAction();
}

void frmEditor::dropEvent(QDropEvent *event)
{
    const Drop drop = dropOf(event->mimeData());
    if (!drop.taken)
        return;
    event->acceptProposedAction();
    if (drop.file.isEmpty())
        tell(QMessageBox::Warning, drop.refusal);
    else
        openFile(drop.file);
}

} // namespace tln
