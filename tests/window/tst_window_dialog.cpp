// The file-open dialog of Load: the real dialog answered as a user would,
// and a cancelled one keeping the boxes and the file Save writes to.
//
// The program asks for the platform's own dialog. These tests answer Qt's
// widget dialog, the one Qt shows where the platform offers none (as on a
// bare X display), with its typed-name handling; the platform's dialog
// cannot be reached through Qt Test, and the end-to-end test under Wine
// drives Windows' one from the keyboard.

#include "commandwindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

using namespace tln;
using namespace tln::testing;

Q_DECLARE_METATYPE(QMessageBox::Icon)

class TestWindowDialog : public QObject, protected CommandWindow {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void realDialog_data();
    void realDialog();
    void cancelKeepsEverything();
};

void TestWindowDialog::realDialog_data()
{
    // How the name gets into the name field: "paste" sets it at once,
    // "type" types it key by key (the dialog completes as it goes), "drop"
    // puts it there while a folder is selected in the list and the list
    // has the keyboard, and then Open is clicked. "cancel" and "missing"
    // answer the dialog with Escape and with a name that is not there.
    QTest::addColumn<QString>("answer");
    // %1 stands for the folder the dialog shows; "sub" is a folder in it.
    QTest::addColumn<QString>("name");
    // The file that loads, in the dialog's folder; empty: the one before
    // stays.
    QTest::addColumn<QString>("loads");
    // clang-format off
    QTest::newRow("full path pasted") << "paste" << "%1/slot1" << "slot1";
    QTest::newRow("full path typed, dialog's folder") << "type" << "%1/slot1" << "slot1";
    QTest::newRow("name typed, dialog's folder") << "type" << "slot1" << "slot1";
    QTest::newRow("relative path typed, into a folder") << "type" << "sub/slot2" << "sub/slot2";
    QTest::newRow("full path typed, another folder") << "type" << "%1/sub/slot2" << "sub/slot2";
    QTest::newRow("full path typed, parent's name in it") << "type" << "%1/sub/../slot1" << "slot1";
    QTest::newRow("full path dropped, a folder selected") << "drop" << "%1/slot1" << "slot1";
    QTest::newRow("name dropped, a folder selected") << "drop" << "slot1" << "slot1";
    QTest::newRow("folder typed") << "type" << "%1/sub" << "";
    QTest::newRow("cancel") << "cancel" << "" << "";
    QTest::newRow("missing file is refused") << "missing" << "%1/nothing" << "";
#ifdef Q_OS_WIN
    // The dialog reads a name as Windows does, without a trailing space or
    // backslash, and the file loads by that name.
    QTest::newRow("name with a trailing space") << "paste" << "slot1 " << "slot1";
    QTest::newRow("name with a trailing backslash") << "paste" << "slot1\\" << "slot1";
#endif
    // clang-format on
}

void TestWindowDialog::realDialog()
{
    QFETCH(QString, answer);
    QFETCH(QString, name);
    QFETCH(QString, loads);

    // Loaded before, so a cancel has something to keep.
    const QString first = m_dir->makeFile(QStringLiteral("first"), loadedState(4));
    m_window->openFile(first);
    QCOMPARE(m_window->loadedFile(), first);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    m_dir->makeFile(QStringLiteral("sub/slot2"), m_fixtureBytes);
    // The program's own folder is another one, which also holds a slot1: a
    // relative name is the dialog's, not the program's.
    m_dir->makeFile(QStringLiteral("sub/slot1"), m_fixtureBytes);
    m_window->dialog().setChooser({});
    // Qt's widget dialog even where the desktop's platform theme has one of
    // its own.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    const auto nativeAgain
        = qScopeGuard([] { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false); });
    const QString before = QDir::currentPath();
    QDir::setCurrent(m_dir->filePath(QStringLiteral("sub")));
    const QString typed = name.contains(QStringLiteral("%1")) ? name.arg(m_dir->path()) : name;

    bool sawDialog = false;
    bool stillOpen = false;
    // Owned here, so it cannot fire after this test if no dialog came.
    QTimer answerer;
    answerer.setSingleShot(true);
    connect(&answerer, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        sawDialog = true;
        // A failed check below returns from here: the dialog must not stay
        // open, or the test would wait for it until its time limit.
        const auto closeOnFailure = qScopeGuard([dialog] {
            if (QTest::currentTestFailed() && dialog->isVisible())
                dialog->reject();
        });
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Load ZST file..."));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        // The program does not ask for Qt's dialog: the platform's own is
        // used where there is one.
        QVERIFY(!dialog->testOption(QFileDialog::DontUseNativeDialog));
        // Every file is listed: no filter narrows it.
        for (const QString &filter : dialog->nameFilters())
            QVERIFY2(filter.contains(u'*') && !filter.contains(QStringLiteral("*.")),
                qPrintable(filter));
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(field);
        // The user types into the dialog once it is the active window. Until
        // then no field of it has the focus, and Qt's dialog writes the
        // names selected in its list into the name field over what is typed.
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        if (answer == u"cancel") {
            QTest::keyClick(field, Qt::Key_Escape);
            return;
        }
        // The user goes to the test's folder first; where the dialog starts
        // is Qt's choice (the folder it showed last).
        dialog->setDirectory(m_dir->path());
        auto *list = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
        QVERIFY(list);
        // The folder is listed: first, slot1 and sub. So is sub: the dialog
        // reads folders in the background, and when it lists one while a
        // path into it is being typed, its completer and list may put a
        // name of their own into the field. A user who types sees the
        // folder long listed by then.
        QTRY_VERIFY(list->model()->rowCount(list->rootIndex()) >= 3);
        auto *files = dialog->findChild<QFileSystemModel *>();
        QVERIFY(files);
        const QModelIndex subFolder = files->index(m_dir->filePath(QStringLiteral("sub")));
        files->fetchMore(subFolder);
        QTRY_VERIFY(files->rowCount(subFolder) >= 2);
        bool refused = false;
        QTimer dismisser;
        if (answer == u"missing") {
            // Only an existing file is accepted: the dialog says so and
            // stays open. The box is looked for until it comes, however
            // late: the waits below may run the event loop before it does.
            connect(&dismisser, &QTimer::timeout, this, [&refused, &dismisser] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (box) {
                    refused = true;
                    dismisser.stop();
                    box->accept();
                }
            });
            dismisser.start(10);
        }
        if (answer == u"drop") {
            // The folder clicked in the list, which takes the keyboard; the
            // name then arrives in the field as a drop puts it there.
            auto *model = dialog->findChild<QFileSystemModel *>();
            QVERIFY(model);
            const QModelIndex sub = model->index(m_dir->filePath(QStringLiteral("sub")));
            QVERIFY(sub.isValid());
            list->setFocus();
            list->selectionModel()->select(
                sub, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            field->setText(typed);
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            QVERIFY(buttons && buttons->button(QDialogButtonBox::Open));
            QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
        } else {
            // The field has the keyboard, as when a user types or pastes
            // into it: without it, Qt's dialog writes the names its list
            // selects for the text over the text.
            field->setFocus();
            QTRY_VERIFY(field->hasFocus());
            if (answer == u"type")
                QTest::keyClicks(field, typed);
            else
                field->setText(typed);
            QCOMPARE(field->text(), typed);
            QTest::keyClick(field, Qt::Key_Return);
        }
        if (answer == u"missing")
            QVERIFY(refused);
        // A dialog still open has loaded nothing; it is closed here and the
        // checks below tell whether that was right.
        stillOpen = dialog->isVisible();
        if (stillOpen)
            QTest::keyClick(dialog, Qt::Key_Escape);
    });
    answerer.start(0);
    trigger("Load");
    QDir::setCurrent(before);
    QVERIFY(sawDialog);
    QCOMPARE(stillOpen, loads.isEmpty() && answer != u"cancel");
    QVERIFY(m_messages.shown.isEmpty());
    QCOMPARE(
        m_window->loadedFile(), loads.isEmpty() ? first : QDir::cleanPath(m_dir->filePath(loads)));
    // All the files hold the same values: the boxes show them either way.
    QStringList loaded;
    for (const StoredAndShown &v : LoadedValues)
        loaded << QString::fromLatin1(v.shown);
    QCOMPARE(texts(), loaded);
}

void TestWindowDialog::cancelKeepsEverything()
{
    loadFixture();
    typeInto("txtFood", QStringLiteral("42"));
    const QStringList edited = texts();

    chooseNext(std::nullopt);
    trigger("Load");
    QCOMPARE(m_choices, 2);
    QVERIFY(m_messages.shown.isEmpty());
    QCOMPARE(texts(), edited);
    QCOMPARE(m_window->loadedFile(), m_fixture);

    trigger("Save");
    QCOMPARE(m_messages.shown.size(), 1);
    QCOMPARE(m_messages.shown[0].text, QStringLiteral("Saved!"));
    QCOMPARE(fieldValue(readFile(m_fixture), field("txtFood")), 42u);
}

QTEST_MAIN(TestWindowDialog)
#include "tst_window_dialog.moc"
