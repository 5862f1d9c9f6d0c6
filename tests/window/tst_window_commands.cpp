// The window's commands as the user meets them: Load, Save, About and Exit
// from the menus and their keys, the messages they show, what reaches the
// file on disk, and files dropped on the window.

#include "faultseam.h"
#include "windowtesting.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

using namespace tln;
using namespace tln::testing;

// Drives the editor window the way a user does, through its actions, real key presses, the File
// menu, the menu bar, a real file dialog and synthetic drag-and-drop events, and checks both the
// messages and the bytes left on disk. Each test gets a fresh window and a fresh temporary folder
// holding one save state named slot1. The window's messages go to a MessageRecorder instead of
// real boxes, and its file-open dialog is answered by a chooser set with chooseNext. The faultseam
// helpers count file operations and can make the n-th one fail; tests reset them with
// failFileOperation(0) before measuring or injecting.
Q_DECLARE_METATYPE(QMessageBox::Icon)

namespace {

// The exact text Exit shows before the window closes, compared in full by the key, menu and Exit
// tests.
const QString Goodbye = QStringLiteral("Bye and thank you for using Tillvane Editor");

} // namespace

// Each slot runs between init and cleanup, so no state carries over from one test to the next
// except what a test sets itself.
class TestWindowCommands : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadShowsTheStoredValues();
    void loadEditSave_data();
    void loadEditSave();
    void saveWithoutALoad();
    void changedSinceLoaded_data();
    void changedSinceLoaded();
    void failedLoadKeepsEverything_data();
    void failedLoadKeepsEverything();
    void cancelKeepsEverything();
    void failedSaveKeepsTheEdits();
    void storedButNotReadBack();
    void keys_data();
    void keys();
    void fileMenuByKeys_data();
    void fileMenuByKeys();
    void about();
    void exitAndCloseBox_data();
    void exitAndCloseBox();
    void realDialog_data();
    void realDialog();
    void dropping_data();
    void dropping();

private:
    QString makeFile(const QString &name, const QByteArray &bytes);
    void chooseNext(std::optional<QString> path);
    void trigger(const char *action);
    QStringList texts() const;
    void loadFixture();
    void typeInto(const char *box, const QString &text);

    // Destroyed after the window in cleanup, so the window never outlives the folder its file
    // lives in.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<frmEditor> m_window;
    // Replaced in init; tests read shown and asked, set answer for questions, and set onShow to
    // look at the file or window at the moment a message appears.
    MessageRecorder m_messages;
    // Counts calls to the chooser, which shows how often Load reached the file-open dialog.
    int m_choices = 0;
    // Path of slot1 in the temporary folder, created fresh by init for every test.
    QString m_fixture;
    // Baseline contents of the fixture; failedSaveKeepsTheEdits replaces it with what a save
    // wrote, because a save rewrites stored values.
    QByteArray m_fixtureBytes;
};

// Resets the fault seam first, so a failure count left over from an earlier test cannot hit this
// window's file operations.
void TestWindowCommands::init()
{
    failFileOperation(0);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_messages = MessageRecorder();
    m_choices = 0;
    // The window must be shown and active before the tests run, because the key and menu tests
    // need real keyboard focus.
    m_window = std::make_unique<frmEditor>();
    m_window->setMessageSink(&m_messages);
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_fixtureBytes = loadedState(1);
    m_fixture = makeFile(QStringLiteral("slot1"), m_fixtureBytes);
}

// Resets the fault seam, then destroys the window before the folder it may still point into.
void TestWindowCommands::cleanup()
{
    failFileOperation(0);
    m_window.reset();
    m_dir.reset();
    // A command must leave the pointer as it found it.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

// Uses qFatal and not QVERIFY because QVERIFY returns from the function it is in, which only works
// in functions that return void.
QString TestWindowCommands::makeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    if (!writeFile(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The user's answer to the next file-open dialog.
void TestWindowCommands::chooseNext(std::optional<QString> path)
{
    // Replaces any earlier chooser. Returning nullopt acts as Cancel, and returning a path acts as
    // a confirmed choice. qFatal is used because the lambda returns a value, which QVERIFY cannot
    // do.
    m_window->dialog().setChooser([this, path](const OSdlg &dialog) {
        ++m_choices;
        if (dialog.DialogTitle != QStringLiteral("Load ZST file..."))
            qFatal("wrong dialog title");
        return path;
    });
}

// Looks the action up by object name and fires it directly, skipping menus and keys, so the result
// depends only on the command.
void TestWindowCommands::trigger(const char *action)
{
    auto *a = m_window->findChild<QAction *>(QString::fromLatin1(action));
    QVERIFY(a);
    a->trigger();
}

// The order follows FieldMap, so comparing two results compares each box with itself.
QStringList TestWindowCommands::texts() const
{
    QStringList all;
    for (const Field &f : FieldMap)
        all << m_window->box(f)->text();
    return all;
}

// Loading the fixture sets the path Save writes to, and it must show no message when it succeeds.
void TestWindowCommands::loadFixture()
{
    chooseNext(m_fixture);
    trigger("Load");
    QCOMPARE(m_window->dialog().FileName, m_fixture);
    QVERIFY(m_messages.shown.isEmpty());
}

// Select-all makes the typed text replace the old value. The final compare fails early if the box
// rejects or changes what was typed.
void TestWindowCommands::typeInto(const char *box, const QString &text)
{
    QLineEdit *b = tln::testing::box(*m_window, box);
    b->setFocus();
    b->selectAll();
    QTest::keyClicks(b, text);
    QCOMPARE(b->text(), text);
}

// Each entry of LoadedValues pairs a box with the text it must show after the fixture is loaded.
void TestWindowCommands::loadShowsTheStoredValues()
{
    loadFixture();
    QCOMPARE(m_choices, 1);
    for (const StoredAndShown &v : LoadedValues)
        QCOMPARE(box(*m_window, v.box)->text(), QString::fromLatin1(v.shown));
    // Loading reads and never writes.
    QCOMPARE(readFile(m_fixture), m_fixtureBytes);
}

void TestWindowCommands::loadEditSave_data()
{
    QTest::addColumn<bool>("maxMoney");
    // clang-format off
    QTest::newRow("money left alone") << false;
    QTest::newRow("money maxed out") << true;
    // clang-format on
}

// One row leaves the money check box alone and the other clicks it before saving.
void TestWindowCommands::loadEditSave()
{
    QFETCH(bool, maxMoney);

    loadFixture();
    typeInto("txtMStam", QStringLiteral("150"));
    typeInto("txtWood", QStringLiteral("123"));
    typeInto("txtPotato", QStringLiteral("9999"));
    if (maxMoney)
        QTest::mouseClick(m_window->moneyBox(), Qt::LeftButton);
    QCOMPARE(m_window->maxOutMoney(), maxMoney);

    // "Saved!" comes once the file holds the values.
    m_messages.onShow = [this](const Message &) {
        QCOMPARE(fieldValue(readFile(m_fixture), field("txtWood")), 123u);
    };
    trigger("Save");
    QCOMPARE(m_messages.shown.size(), 1);
    const Message &saved = m_messages.shown[0];
    QCOMPARE(saved.text, QStringLiteral("Saved!"));
    QCOMPARE(saved.title, QStringLiteral("TLN"));
    QCOMPARE(saved.icon, QMessageBox::NoIcon);

    // The save must keep the file's length, change no byte outside the fields and the money block,
    // and write the money bytes only when the box is checked.
    const QByteArray after = readFile(m_fixture);
    QCOMPARE(after.size(), m_fixtureBytes.size());
    QCOMPARE(fieldValue(after, field("txtMStam")), 200u); // stored as 100 or 200
    QCOMPARE(fieldValue(after, field("txtCStam")), 57u);
    QCOMPARE(fieldValue(after, field("txtWood")), 123u);
    QCOMPARE(fieldValue(after, field("txtMLove")), 999u); // shown at the limit, so stored so
    QCOMPARE(fieldValue(after, field("txtTomat")), 9999u);
    QCOMPARE(fieldValue(after, field("txtPotato")), 9999u);
    QCOMPARE(after.mid(76643, 2), QByteArray::fromHex("0f27"));
    const QByteArray money = QByteArray::fromHex("3f420f3f420f");
    QCOMPARE(after.mid(MoneyBlock[0].offset, 6),
        maxMoney ? money : m_fixtureBytes.mid(MoneyBlock[0].offset, 6));
    // Walks every byte and names the first changed one that lies outside any field or the money
    // block.
    for (qint64 i = 0; i < after.size(); ++i) {
        if (!isFieldByte(i) && !isMoneyByte(i) && after[i] != m_fixtureBytes[i])
            QFAIL(qPrintable(QStringLiteral("byte %1 changed").arg(i)));
    }

    // The window shows what was stored, and the money choice stays.
    QCOMPARE(box(*m_window, "txtMStam")->text(), QStringLiteral("200"));
    QCOMPARE(m_window->maxOutMoney(), maxMoney);
    QCOMPARE(m_window->dialog().FileName, m_fixture);
}

void TestWindowCommands::changedSinceLoaded_data()
{
    QTest::addColumn<bool>("saveOver");
    // clang-format off
    QTest::newRow("No keeps the file and the edits") << false;
    QTest::newRow("Yes saves over it") << true;
    // clang-format on
}

// The game writes the file after it was loaded: Save asks first. No writes
// nothing and keeps the edits; Yes saves, and the next save asks nothing.
void TestWindowCommands::changedSinceLoaded()
{
    QFETCH(bool, saveOver);
    loadFixture();
    typeInto("txtWood", QStringLiteral("321"));
    const QStringList edited = texts();

    // The game's version differs from the fixture in one field, so it can be told apart from both
    // the load and the save.
    QByteArray theirs = m_fixtureBytes;
    setField(theirs, field("txtCorn"), 1);
    QTest::qWait(20); // a new time stamp, however coarse
    {
        // ReadWrite without Truncate overwrites in place. The length does not change, only the
        // contents and the modification time.
        QFile game(m_fixture);
        QVERIFY(game.open(QIODevice::ReadWrite));
        QCOMPARE(game.write(theirs), theirs.size());
    }

    // Sets the recorder's reply to the question Save is expected to ask.
    m_messages.answer = saveOver;
    trigger("Save");
    QCOMPARE(m_messages.asked.size(), 1);
    const Message &q = m_messages.asked[0];
    QCOMPARE(q.title, QStringLiteral("TLN"));
    QCOMPARE(q.icon, QMessageBox::Question);
    QVERIFY2(q.text.contains(QDir::toNativeSeparators(m_fixture)), qPrintable(q.text));
    QVERIFY2(q.text.contains(QStringLiteral("changed since it was loaded")), qPrintable(q.text));
    QVERIFY2(q.text.endsWith(QStringLiteral("Save over it anyway?")), qPrintable(q.text));

    // With No, the file must still hold the game's bytes, no message follows, and the boxes keep
    // the unsaved edit.
    if (!saveOver) {
        QVERIFY(m_messages.shown.isEmpty());
        QCOMPARE(readFile(m_fixture), theirs);
        QCOMPARE(texts(), edited);
        return;
    }
    QCOMPARE(m_messages.shown.size(), 1);
    QCOMPARE(m_messages.shown[0].text, QStringLiteral("Saved!"));
    const QByteArray stored = readFile(m_fixture);
    QCOMPARE(fieldValue(stored, field("txtWood")), 321u);
    // Saved over: the boxes' values win, the game's change is gone.
    QCOMPARE(fieldValue(stored, field("txtCorn")), 9999u);
    QCOMPARE(box(*m_window, "txtCorn")->text(), QStringLiteral("9999"));

    // The question must not come back: asked stays at 1 while shown grows to 2, so Yes made the
    // window take the saved file as its new baseline.
    typeInto("txtWood", QStringLiteral("322"));
    trigger("Save");
    QCOMPARE(m_messages.asked.size(), 1);
    QCOMPARE(m_messages.shown.size(), 2);
    QCOMPARE(fieldValue(readFile(m_fixture), field("txtWood")), 322u);
}

// No Load comes first, so the window has no file path and the message must tell the user how to
// load.
void TestWindowCommands::saveWithoutALoad()
{
    typeInto("txtWood", QStringLiteral("5"));
    trigger("Save");
    QCOMPARE(m_messages.shown.size(), 1);
    const Message &m = m_messages.shown[0];
    QCOMPARE(m.title, QStringLiteral("TLN"));
    QVERIFY(m.text != QStringLiteral("Saved!"));
    QVERIFY(m.text.contains(QStringLiteral("no save state is loaded"), Qt::CaseInsensitive));
    QVERIFY(m.text.contains(QStringLiteral("File > Load")));
    QVERIFY(m.text.contains(QStringLiteral("Ctrl+L")));
    QCOMPARE(box(*m_window, "txtWood")->text(), QStringLiteral("5"));
    // Nothing was written anywhere.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"slot1"});
}

void TestWindowCommands::failedLoadKeepsEverything_data()
{
    QTest::addColumn<QString>("kind");
    // clang-format off
    QTest::newRow("missing file") << "missing";
    QTest::newRow("too short") << "short";
    QTest::newRow("folder") << "folder";
    QTest::newRow("read fails half-way") << "fault";
    // clang-format on
}

// An edit is made after a good load, so a failed load must keep both that edit and the path Save
// writes to.
void TestWindowCommands::failedLoadKeepsEverything()
{
    QFETCH(QString, kind);

    loadFixture();
    typeInto("txtWood", QStringLiteral("5"));
    const QStringList edited = texts();

    // A second file, whose values would all differ from the first's.
    QString other = m_dir->filePath(QStringLiteral("other"));
    // Every field is set to 3 so that any value taken from this file would show up in texts().
    QByteArray otherBytes = loadedState(2);
    for (const Field &f : FieldMap)
        setField(otherBytes, f, 3);
    // The short case cuts the file one byte below MinimumStateSize. missing creates nothing, and
    // folder makes a directory with the file's name.
    if (kind == u"short")
        otherBytes.truncate(MinimumStateSize - 1);
    if (kind != u"missing" && kind != u"folder")
        makeFile(QStringLiteral("other"), otherBytes);
    if (kind == u"folder")
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("other")));
    if (kind == u"fault")
        failFileOperation(3); // a read after the open

    chooseNext(other);
    trigger("Load");
    QCOMPARE(m_messages.shown.size(), 1);
    const Message &m = m_messages.shown[0];
    QCOMPARE(m.icon, QMessageBox::Warning);
    QCOMPARE(m.title, QStringLiteral("TLN"));
    QVERIFY2(m.text.contains(QDir::toNativeSeparators(other)), qPrintable(m.text));

    // Nothing changed: the boxes, and the file Save writes to.
    QCOMPARE(texts(), edited);
    QCOMPARE(m_window->dialog().FileName, m_fixture);

    // Faults are switched off so the following save can show that the fixture is still the target
    // and still writable.
    failFileOperation(0);
    m_messages.shown.clear();
    trigger("Save");
    QCOMPARE(m_messages.shown.size(), 1);
    QCOMPARE(m_messages.shown[0].text, QStringLiteral("Saved!"));
    QCOMPARE(fieldValue(readFile(m_fixture), field("txtWood")), 5u);
    // The failed load must not have created, changed or removed the other file.
    if (kind == u"missing")
        QVERIFY(!QFileInfo::exists(other));
    else if (kind != u"folder")
        QCOMPARE(readFile(other), otherBytes);
}

// The chooser returns nullopt, which stands for Cancel in the file dialog.
void TestWindowCommands::cancelKeepsEverything()
{
    loadFixture();
    typeInto("txtFood", QStringLiteral("42"));
    const QStringList edited = texts();

    chooseNext(std::nullopt);
    trigger("Load");
    // Two calls: one from loadFixture and one from the cancelled Load.
    QCOMPARE(m_choices, 2);
    QVERIFY(m_messages.shown.isEmpty());
    QCOMPARE(texts(), edited);
    QCOMPARE(m_window->dialog().FileName, m_fixture);

    trigger("Save");
    QCOMPARE(m_messages.shown.size(), 1);
    QCOMPARE(m_messages.shown[0].text, QStringLiteral("Saved!"));
    QCOMPARE(fieldValue(readFile(m_fixture), field("txtFood")), 42u);
}

// Both measuring runs start from failFileOperation(0), and each run's count is read right after
// it. The subtraction relies on a save being its writes followed by a read-back that costs as many
// operations as a load. For example, if a Load takes 4 operations and a Save 10, writeSteps is 6.
void TestWindowCommands::failedSaveKeepsTheEdits()
{
    // How many file operations the writing part of a save makes.
    loadFixture();
    failFileOperation(0);
    trigger("Load");
    const int loadSteps = fileOperationsSeen();
    failFileOperation(0);
    trigger("Save");
    const int writeSteps = fileOperationsSeen() - loadSteps;
    QVERIFY(writeSteps > 0);
    // The measuring save has rewritten the file, so that result becomes the baseline every failed
    // save must leave unchanged.
    m_fixtureBytes = readFile(m_fixture);

    // Each of them failing, and a file that may only be read.
    for (int step = 0; step <= writeSteps; ++step) {
        const QString what
            = step ? QStringLiteral("step %1").arg(step) : QStringLiteral("read-only");
        typeInto("txtWood", QStringLiteral("7"));
        typeInto("txtCStam", QStringLiteral("8"));
        const QStringList edited = texts();
        const auto permissions = QFile::permissions(m_fixture);
        if (step)
            failFileOperation(step);
        else
            QVERIFY(QFile::setPermissions(m_fixture, QFile::ReadOwner | QFile::ReadGroup));

        m_messages.shown.clear();
        trigger("Save");
        // Permissions are restored before any check, so a failed check cannot leave a file the
        // temporary folder cannot remove.
        QVERIFY(QFile::setPermissions(m_fixture, permissions));
        QVERIFY2(m_messages.shown.size() == 1, qPrintable(what));
        const Message &m = m_messages.shown[0];
        QVERIFY2(m.icon == QMessageBox::Warning, qPrintable(what + u' ' + m.text));
        QCOMPARE(m.title, QStringLiteral("TLN"));
        QVERIFY2(m.text.contains(QDir::toNativeSeparators(m_fixture)), qPrintable(m.text));
        QVERIFY2(texts() == edited, qPrintable(what));
        QVERIFY2(readFile(m_fixture) == m_fixtureBytes, qPrintable(what));
        QCOMPARE(m_window->dialog().FileName, m_fixture);
        // No stray file beside the save state.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"slot1"});
    }
}

// Measures writeSteps the same way as failedSaveKeepsTheEdits, then makes the first operation
// after the writes fail, which is the read-back.
void TestWindowCommands::storedButNotReadBack()
{
    loadFixture();
    failFileOperation(0);
    trigger("Load");
    const int loadSteps = fileOperationsSeen();
    failFileOperation(0);
    trigger("Save");
    const int writeSteps = fileOperationsSeen() - loadSteps;
    m_messages.shown.clear();

    typeInto("txtWood", QStringLiteral("321"));
    failFileOperation(writeSteps + 1); // the first step of the reload
    trigger("Save");
    QCOMPARE(m_messages.shown.size(), 1);
    const Message &m = m_messages.shown[0];
    QCOMPARE(m.icon, QMessageBox::Warning);
    QCOMPARE(m.title, QStringLiteral("TLN"));
    QVERIFY(m.text != QStringLiteral("Saved!"));
    QVERIFY(m.text.contains(QDir::toNativeSeparators(m_fixture)));
    // The data reached the disk and the box keeps its text, yet the user gets a warning instead of
    // "Saved!".
    QCOMPARE(fieldValue(readFile(m_fixture), field("txtWood")), 321u);
    QCOMPARE(box(*m_window, "txtWood")->text(), QStringLiteral("321"));
}

void TestWindowCommands::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("command");

    // clang-format off
    QTest::newRow("Ctrl+L") << int(Qt::Key_L) << Qt::KeyboardModifiers(Qt::ControlModifier) << "Load";
    QTest::newRow("Ctrl+S") << int(Qt::Key_S) << Qt::KeyboardModifiers(Qt::ControlModifier) << "Save";
    QTest::newRow("Ctrl+E") << int(Qt::Key_E) << Qt::KeyboardModifiers(Qt::ControlModifier) << "Exit";
    QTest::newRow("Alt+A") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::AltModifier) << "About";
    // clang-format on
}

// The Load row's chooser cancels and m_choices is reset after loadFixture, so only a dialog opened
// by the key press counts.
void TestWindowCommands::keys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, command);

    loadFixture();
    m_choices = 0;
    chooseNext(std::nullopt);
    QLineEdit *wood = box(*m_window, "txtWood");
    typeInto("txtWood", QStringLiteral("12"));
    QCOMPARE(QApplication::focusWidget(), wood);
    bool visibleDuringMessage = false;
    // Records whether the window was still visible while the message was on screen, which matters
    // for Exit.
    m_messages.onShow = [&](const Message &) { visibleDuringMessage = m_window->isVisible(); };

    // A real key press in the focused box.
    QTest::keyClick(wood, Qt::Key(key), modifiers);

    // Only Load may open the dialog. The box keeps "12", so the shortcut typed no letter into the
    // focused box.
    QCOMPARE(m_choices, command == u"Load" ? 1 : 0);
    QCOMPARE(wood->text(), QStringLiteral("12"));
    if (command == u"Load") {
        QVERIFY(m_messages.shown.isEmpty());
    } else {
        QCOMPARE(m_messages.shown.size(), 1);
        const Message &m = m_messages.shown[0];
        if (command == u"Save")
            QCOMPARE(m.text, QStringLiteral("Saved!"));
        if (command == u"About")
            QCOMPARE(m.title, QStringLiteral("About Tillvane Editor"));
        if (command == u"Exit")
            QCOMPARE(m.text, Goodbye);
        QVERIFY(visibleDuringMessage);
    }
    QCOMPARE(m_window->isVisible(), command != u"Exit");
}

void TestWindowCommands::fileMenuByKeys_data()
{
    QTest::addColumn<int>("letter");
    QTest::addColumn<QString>("command");

    // clang-format off
    QTest::newRow("L") << int(Qt::Key_L) << "Load";
    QTest::newRow("S") << int(Qt::Key_S) << "Save";
    QTest::newRow("E") << int(Qt::Key_E) << "Exit";
    QTest::newRow("Escape") << int(Qt::Key_Escape) << "";
    // clang-format on
}

// Nothing is loaded here, so Save answers with its how-to-load message. The chooser cancels in
// case Load is chosen.
void TestWindowCommands::fileMenuByKeys()
{
    QFETCH(int, letter);
    QFETCH(QString, command);

    chooseNext(std::nullopt);
    QLineEdit *wood = box(*m_window, "txtWood");
    wood->setFocus();
    // Alt+F opens the File menu; in it the letter alone chooses an item.
    QTest::keyClick(wood, Qt::Key_F, Qt::AltModifier);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QCOMPARE(menu->objectName(), QStringLiteral("File"));
    QTest::keyClick(menu, Qt::Key(letter));
    // The menu closes after its event is handled, so the check retries until it is hidden.
    QTRY_VERIFY(!menu->isVisible());

    // Escape closes the menu without running anything: no dialog, no message, and the window stays
    // open.
    QCOMPARE(m_choices, command == u"Load" ? 1 : 0);
    QStringList shown;
    for (const Message &m : std::as_const(m_messages.shown))
        shown << m.text;
    if (command == u"Save")
        QCOMPARE(shown.size(), 1); // nothing loaded: says how to load
    else if (command == u"Exit")
        QCOMPARE(shown, QStringList{Goodbye});
    else
        QVERIFY(shown.isEmpty());
    QCOMPARE(m_window->isVisible(), command != u"Exit");
}

void TestWindowCommands::about()
{
    // Also from the menu bar with the mouse: About has no menu of its own.
    QMenuBar *bar = m_window->menuBar();
    auto *action = m_window->findChild<QAction *>(QStringLiteral("About"));
    // Clicks the centre of the About item on the bar itself, because a click there runs the action
    // directly.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(action).center());
    QCOMPARE(m_messages.shown.size(), 1);
    const Message &m = m_messages.shown[0];
    QCOMPARE(m.icon, QMessageBox::Information);
    QCOMPARE(m.title, QStringLiteral("About Tillvane Editor"));

    // The split allows either line ending. The expected layout is credit, names, a blank line,
    // thanks and a mail address.
    const QStringList lines = m.text.split(QRegularExpression(QStringLiteral("\r?\n")));
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[0].startsWith(QStringLiteral("Made By ")));
    // "Made By " is 8 characters, so a longer line has something after it.
    QVERIFY(lines[0].size() > 8);
    QVERIFY(!lines[1].isEmpty());
    QVERIFY(lines[2].isEmpty());
    QVERIFY(lines[3].contains(QStringLiteral("thank"), Qt::CaseInsensitive));
    QVERIFY(
        QRegularExpression(QStringLiteral("^[^@\\s]+@example\\.org$")).match(lines[4]).hasMatch());
    // The two people credited are the two thanked.
    const QRegularExpression names(QStringLiteral("([A-Z][a-z]+ [A-Z][a-z]+)"));
    auto it = names.globalMatch(lines[1]);
    QStringList credited;
    while (it.hasNext())
        credited << it.next().captured(1);
    QCOMPARE(credited.size(), 2);
    for (const QString &name : std::as_const(credited))
        QVERIFY2(lines[3].contains(name), qPrintable(name));
    QVERIFY(m_window->isVisible());
}

void TestWindowCommands::exitAndCloseBox_data()
{
    QTest::addColumn<bool>("byExit");
    // clang-format off
    QTest::newRow("Exit") << true;
    QTest::newRow("close box") << false;
    // clang-format on
}

// An unsaved edit is left in place on purpose. Neither way of closing asks about it or writes the
// file.
void TestWindowCommands::exitAndCloseBox()
{
    QFETCH(bool, byExit);

    loadFixture();
    typeInto("txtWood", QStringLiteral("1")); // unsaved: nobody asks
    bool visibleDuringMessage = false;
    m_messages.onShow = [&](const Message &) { visibleDuringMessage = m_window->isVisible(); };
    // Exit shows the goodbye message while the window is still visible, then hides it. The close
    // box hides it without any message.
    if (byExit)
        trigger("Exit");
    else
        QVERIFY(m_window->close());
    QVERIFY(!m_window->isVisible());
    if (byExit) {
        QCOMPARE(m_messages.shown.size(), 1);
        const Message &m = m_messages.shown[0];
        QCOMPARE(m.text, Goodbye);
        QCOMPARE(m.title, QStringLiteral("TLN"));
        QCOMPARE(m.icon, QMessageBox::NoIcon);
        QVERIFY(visibleDuringMessage);
    } else {
        QVERIFY(m_messages.shown.isEmpty());
    }
    QCOMPARE(readFile(m_fixture), m_fixtureBytes);
}

void TestWindowCommands::realDialog_data()
{
    QTest::addColumn<QString>("answer");
    // clang-format off
    QTest::newRow("confirm") << "confirm";
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("missing file is refused") << "missing";
    // clang-format on
}

// Clears the chooser so Load opens a real QFileDialog. The current folder is switched to the
// temporary folder for the dialog and restored after Load returns.
void TestWindowCommands::realDialog()
{
    QFETCH(QString, answer);

    // Loaded before, so a cancel has something to keep.
    const QString first = makeFile(QStringLiteral("first"), loadedState(4));
    // Loaded directly, so cancel and missing can show that the earlier file and its values stay in
    // place.
    m_window->openFile(first);
    QCOMPARE(m_window->dialog().FileName, first);
    m_window->dialog().setChooser({});
    const QString before = QDir::currentPath();
    QDir::setCurrent(m_dir->path());

    bool sawDialog = false;
    // Owned here, so it cannot fire after this test if no dialog came.
    QTimer answerer;
    answerer.setSingleShot(true);
    connect(&answerer, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        sawDialog = true;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Load ZST file..."));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        // Every file is listed: no filter narrows it.
        for (const QString &filter : dialog->nameFilters())
            QVERIFY2(filter.contains(u'*') && !filter.contains(QStringLiteral("*.")),
                qPrintable(filter));
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        if (answer == u"cancel") {
            QTest::keyClick(name, Qt::Key_Escape);
            return;
        }
        name->setText(
            answer == u"confirm" ? m_fixture : m_dir->filePath(QStringLiteral("nothing")));
        // Return on a missing name opens a warning box with its own modal loop. The second 0-delay
        // timer fires inside that loop, accepts the box, and the file dialog must still be open
        // afterwards.
        bool refused = false;
        QTimer dismisser;
        if (answer == u"missing") {
            // Only an existing file is accepted: the dialog says so and
            // stays open.
            dismisser.setSingleShot(true);
            connect(&dismisser, &QTimer::timeout, this, [&refused] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (box) {
                    refused = true;
                    box->accept();
                }
            });
            dismisser.start(0);
        }
        QTest::keyClick(name, Qt::Key_Return);
        if (answer == u"missing") {
            QVERIFY(refused);
            QVERIFY(dialog->isVisible());
            QTest::keyClick(name, Qt::Key_Escape);
        }
    });
    answerer.start(0);
    // Returns only after the dialog is closed, by Return on the fixture or by Escape.
    trigger("Load");
    QDir::setCurrent(before);
    QVERIFY(sawDialog);
    QVERIFY(m_messages.shown.isEmpty());
    // Confirm loads the fixture, so its values and path replace those of the first file. Cancel
    // and missing keep both.
    if (answer == u"confirm") {
        QCOMPARE(m_window->dialog().FileName, m_fixture);
        QCOMPARE(box(*m_window, "txtWood")->text(), QStringLiteral("999"));
    } else {
        QCOMPARE(m_window->dialog().FileName, first);
        QCOMPARE(box(*m_window, "txtFood")->text(), QStringLiteral("150"));
    }
}

// taken is whether the drag-enter event is accepted, and loads is whether the drop then replaces
// the window's values.
void TestWindowCommands::dropping_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("target");
    // Whether the window takes the drop, and then whether it loads.
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("loads");

    // clang-format off
    QTest::newRow("file on the window") << "file" << "window" << true << true;
    QTest::newRow("file on a box") << "file" << "txtWood" << true << true;
    QTest::newRow("file on a label") << "file" << "Label3" << true << true;
    QTest::newRow("missing file") << "missing" << "window" << true << false;
    QTest::newRow("missing file on a box") << "missing" << "txtWood" << true << false;
    QTest::newRow("two files") << "two" << "window" << false << false;
    QTest::newRow("text") << "text" << "window" << false << false;
    QTest::newRow("web address") << "web" << "window" << false << false;
    // clang-format on
}

void TestWindowCommands::dropping()
{
    QFETCH(QString, what);
    QFETCH(QString, target);
    QFETCH(bool, taken);
    QFETCH(bool, loads);

    // No Load comes first, so FileName stays empty unless the drop itself loads a file.
    typeInto("txtWood", QStringLiteral("4"));
    const QStringList before = texts();
    const QString missing = m_dir->filePath(QStringLiteral("gone"));
    QMimeData data;
    if (what == u"file")
        data.setUrls({QUrl::fromLocalFile(m_fixture)});
    else if (what == u"missing")
        data.setUrls({QUrl::fromLocalFile(missing)});
    else if (what == u"two")
        data.setUrls({QUrl::fromLocalFile(m_fixture), QUrl::fromLocalFile(m_fixture)});
    else if (what == u"text")
        data.setText(m_fixture);
    else
        data.setUrls({QUrl(QStringLiteral("https://example.org/slot1"))});

    // Label3 and the boxes may not accept drops. The loop climbs to the first ancestor that does,
    // as a real drop would.
    QWidget *on = target == u"window" ? static_cast<QWidget *>(m_window.get())
                                      : m_window->findChild<QWidget *>(target);
    QVERIFY(on);
    // As the desktop delivers a drop: to the widget under the pointer, and up
    // to the first one that takes drops.
    while (!on->acceptDrops())
        on = on->parentWidget();
    const QPoint at = on->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &enter);
    QCOMPARE(enter.isAccepted(), taken);
    // A drop event is sent only after an accepted enter, matching the order a real drag follows.
    if (taken) {
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(on, &drop);
        QVERIFY(drop.isAccepted());
    }

    if (loads) {
        QVERIFY(m_messages.shown.isEmpty());
        QCOMPARE(m_window->dialog().FileName, m_fixture);
        QCOMPARE(box(*m_window, "txtWood")->text(), QStringLiteral("999"));
    } else {
        // A missing file is taken but fails to load: one warning naming the path, with the boxes
        // unchanged. Rejected drops show nothing.
        QCOMPARE(texts(), before);
        QVERIFY(m_window->dialog().FileName.isEmpty());
        if (what == u"missing") {
            QCOMPARE(m_messages.shown.size(), 1);
            QCOMPARE(m_messages.shown[0].icon, QMessageBox::Warning);
            QVERIFY(m_messages.shown[0].text.contains(QDir::toNativeSeparators(missing)));
        } else {
            QVERIFY(m_messages.shown.isEmpty());
        }
    }
    // No drop case may create the missing file or open the file-open dialog.
    QVERIFY(!QFileInfo::exists(missing));
    QCOMPARE(m_choices, 0);
}

QTEST_MAIN(TestWindowCommands)
#include "tst_window_commands.moc"
