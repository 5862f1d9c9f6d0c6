// The file-open dialog of Load: the real dialog answered as a user would,
// and a cancelled one keeping the boxes and the file Save writes to.

#include "commandwindow.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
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
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("loads"); // the chosen file, else the one before stays
    // clang-format off
    QTest::newRow("confirm") << "confirm" << true;
    QTest::newRow("cancel") << "cancel" << false;
    QTest::newRow("missing file is refused") << "missing" << false;
    // clang-format on
}

void TestWindowDialog::realDialog()
{
    QFETCH(QString, answer);
    QFETCH(bool, loads);

    // Loaded before, so a cancel has something to keep.
    const QString first = m_dir->makeFile(QStringLiteral("first"), loadedState(4));
    m_window->openFile(first);
    QCOMPARE(m_window->loadedFile(), first);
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
    trigger("Load");
    QDir::setCurrent(before);
    QVERIFY(sawDialog);
    QVERIFY(m_messages.shown.isEmpty());
    QCOMPARE(m_window->loadedFile(), loads ? m_fixture : first);
    // Both files hold the same values: the boxes show them either way.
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
