// Load and Save in the window as the user meets them: the messages they show,
// what reaches the file on disk, and what a failure leaves as it was.

#include "commandwindow.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <string_view>

using namespace tln;
using namespace tln::testing;

Q_DECLARE_METATYPE(QMessageBox::Icon)

class TestWindowLoadSave : public QObject, protected CommandWindow {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void loadShowsTheStoredValues();
    void loadEditSave_data();
    void loadEditSave();
    void changedSinceLoaded_data();
    void changedSinceLoaded();
    void saveWithoutALoad();
    void failedLoadKeepsEverything_data();
    void failedLoadKeepsEverything();
    void failedSaveKeepsTheEdits();
    void storedButNotReadBack();
    void failedSaveWhileTheGameWrote();
};

void TestWindowLoadSave::loadShowsTheStoredValues()
{
    loadFixture();
    QCOMPARE(m_choices, 1);
    for (const StoredAndShown &v : LoadedValues)
        QCOMPARE(box(*m_window, v.box)->text(), QString::fromLatin1(v.shown));
    // Loading reads and never writes.
    QCOMPARE(readFile(m_fixture), m_fixtureBytes);
}

void TestWindowLoadSave::loadEditSave_data()
{
    QTest::addColumn<bool>("maxMoney");
    // clang-format off
    QTest::newRow("money left alone") << false;
    QTest::newRow("money maxed out") << true;
    // clang-format on
}

void TestWindowLoadSave::loadEditSave()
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

    const QByteArray after = readFile(m_fixture);
    QCOMPARE(after.size(), m_fixtureBytes.size());
    QCOMPARE(fieldValue(after, field("txtMStam")), 200u); // stored as 100 or 200
    QCOMPARE(fieldValue(after, field("txtCStam")), 57u);
    QCOMPARE(fieldValue(after, field("txtWood")), 123u);
    QCOMPARE(fieldValue(after, field("txtMLove")), 999u); // shown at the limit, so stored so
    QCOMPARE(fieldValue(after, field("txtTomat")), 9999u);
    QCOMPARE(after.mid(76643, 2), QByteArray::fromHex("0f27"));
    const QByteArray money = QByteArray::fromHex("3f420f3f420f");
    QCOMPARE(after.mid(KnownMoneyCopies[0], 6),
        maxMoney ? money : m_fixtureBytes.mid(KnownMoneyCopies[0], 6));
    QCOMPARE(firstChangeOutsideValues(m_fixtureBytes, after), QString());

    // The window shows what was stored, and the money choice stays.
    QCOMPARE(box(*m_window, "txtMStam")->text(), QStringLiteral("200"));
    QCOMPARE(m_window->maxOutMoney(), maxMoney);
    QCOMPARE(m_window->loadedFile(), m_fixture);
}

void TestWindowLoadSave::changedSinceLoaded_data()
{
    QTest::addColumn<QString>("change"); // what the game does after the load
    QTest::addColumn<QString>("meanwhile"); // and while the first question is up
    QTest::addColumn<bool>("saveOver");
    QTest::addColumn<QStringList>("says"); // what each question says, besides the file
    const QString values = QStringLiteral("has changed these values in it: Corn Shipped.");
    const QString replaced = QStringLiteral("another file now stands in its place");
    // clang-format off
    QTest::newRow("a value: No keeps the file and the edits") << "value" << "" << false << QStringList{values};
    QTest::newRow("a value: Yes saves over it") << "value" << "" << true << QStringList{values};
    QTest::newRow("only the time stamp: nothing is asked") << "touch" << "" << true << QStringList{};
    QTest::newRow("another file: Yes saves into it") << "replace" << "" << true << QStringList{replaced};
    QTest::newRow("changed again while asked: Yes asks again")
        << "value" << "food" << true
        << QStringList{values, QStringLiteral("has changed these values in it: Food.")};
    // clang-format on
}

// The game writes the file after it was loaded: Save asks first, naming what
// changed. No writes nothing and keeps the edits; Yes saves the state it was
// asked about (and asks again if the file changed once more); the next save
// asks nothing.
void TestWindowLoadSave::changedSinceLoaded()
{
    QFETCH(QString, change);
    QFETCH(QString, meanwhile);
    QFETCH(bool, saveOver);
    QFETCH(QStringList, says);
    loadFixture();
    typeInto("txtWood", QStringLiteral("321"));
    const QStringList edited = texts();

    QByteArray theirs = m_fixtureBytes;
    QTest::qWait(20); // a new time stamp, however coarse
    if (change == u"replace") {
        setField(theirs, field("txtCorn"), 1);
        const QString temp = m_fixture + QStringLiteral(".new");
        QVERIFY(writeFile(temp, theirs));
        QVERIFY(QFile::remove(m_fixture) && QFile::rename(temp, m_fixture));
    } else {
        if (change == u"value")
            setField(theirs, field("txtCorn"), 1);
        QVERIFY(rewriteInPlace(m_fixture, theirs));
    }
    m_messages.onAsk = [&](const Message &) {
        if (meanwhile == u"food" && m_messages.asked.size() == 1) {
            setField(theirs, field("txtFood"), 2);
            QVERIFY(rewriteInPlace(m_fixture, theirs));
        }
    };

    m_messages.answer = saveOver;
    trigger("Save");
    m_messages.onAsk = nullptr;
    QCOMPARE(m_messages.asked.size(), says.size());
    for (qsizetype i = 0; i < says.size(); ++i) {
        const Message &q = m_messages.asked[i];
        QCOMPARE(q.title, QStringLiteral("TLN"));
        QCOMPARE(q.icon, QMessageBox::Question);
        QVERIFY2(q.text.contains(QDir::toNativeSeparators(m_fixture)), qPrintable(q.text));
        QVERIFY2(q.text.contains(says[i]), qPrintable(q.text));
        QVERIFY2(q.text.endsWith(QStringLiteral("Save over it anyway?")), qPrintable(q.text));
    }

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
    QCOMPARE(fieldValue(stored, field("txtCorn")), fieldValue(m_fixtureBytes, field("txtCorn")));
    QCOMPARE(fieldValue(stored, field("txtFood")), fieldValue(m_fixtureBytes, field("txtFood")));

    const qsizetype asked = m_messages.asked.size();
    typeInto("txtWood", QStringLiteral("322"));
    trigger("Save");
    QCOMPARE(m_messages.asked.size(), asked);
    QCOMPARE(m_messages.shown.size(), 2);
    QCOMPARE(fieldValue(readFile(m_fixture), field("txtWood")), 322u);
}

void TestWindowLoadSave::saveWithoutALoad()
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

void TestWindowLoadSave::failedLoadKeepsEverything_data()
{
    QTest::addColumn<QString>("kind");
    // clang-format off
    QTest::newRow("missing file") << "missing";
    QTest::newRow("too short") << "short";
    QTest::newRow("folder") << "folder";
    QTest::newRow("read fails half-way") << "fault";
    // clang-format on
}

void TestWindowLoadSave::failedLoadKeepsEverything()
{
    QFETCH(QString, kind);

    loadFixture();
    typeInto("txtWood", QStringLiteral("5"));
    const QStringList edited = texts();

    // A second file, whose values would all differ from the first's.
    QString other = m_dir->filePath(QStringLiteral("other"));
    QByteArray otherBytes = loadedState(2);
    for (const Field &f : FieldMap)
        setField(otherBytes, f, 3);
    if (kind == u"short")
        otherBytes.truncate(KnownStateSize - 1);
    if (kind != u"missing" && kind != u"folder")
        m_dir->makeFile(QStringLiteral("other"), otherBytes);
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
    QCOMPARE(m_window->loadedFile(), m_fixture);

    failFileOperation(0);
    m_messages.shown.clear();
    trigger("Save");
    QCOMPARE(m_messages.shown.size(), 1);
    QCOMPARE(m_messages.shown[0].text, QStringLiteral("Saved!"));
    QCOMPARE(fieldValue(readFile(m_fixture), field("txtWood")), 5u);
    if (kind == u"missing")
        QVERIFY(!QFileInfo::exists(other));
    else if (kind != u"folder")
        QCOMPARE(readFile(other), otherBytes);
}

void TestWindowLoadSave::failedSaveKeepsTheEdits()
{
    // How many file operations a save of these edits makes up to its flush;
    // then the file as it was, loaded again.
    loadFixture();
    const QByteArray original = m_fixtureBytes;
    typeInto("txtWood", QStringLiteral("7"));
    typeInto("txtCStam", QStringLiteral("8"));
    int writeSteps = 0;
    bool flushed = false;
    actAtFileStep([&](std::string_view step, int n) {
        if (!flushed)
            writeSteps = n;
        flushed = flushed || step == "flush";
        return true;
    });
    failFileOperation(0);
    trigger("Save");
    actAtFileStep({});
    QVERIFY(flushed);
    QVERIFY(writeFile(m_fixture, original));
    m_messages.shown.clear();
    loadFixture();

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
        QVERIFY(QFile::setPermissions(m_fixture, permissions));
        QVERIFY2(m_messages.shown.size() == 1, qPrintable(what));
        const Message &m = m_messages.shown[0];
        QVERIFY2(m.icon == QMessageBox::Warning, qPrintable(what + u' ' + m.text));
        QCOMPARE(m.title, QStringLiteral("TLN"));
        QVERIFY2(m.text.contains(QDir::toNativeSeparators(m_fixture)), qPrintable(m.text));
        QVERIFY2(texts() == edited, qPrintable(what));
        QVERIFY2(readFile(m_fixture) == m_fixtureBytes, qPrintable(what));
        QCOMPARE(m_window->loadedFile(), m_fixture);
        // No stray file beside the save state.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"slot1"});
    }
}

void TestWindowLoadSave::storedButNotReadBack()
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
    QCOMPARE(fieldValue(readFile(m_fixture), field("txtWood")), 321u);
    QCOMPARE(box(*m_window, "txtWood")->text(), QStringLiteral("321"));
}

// The game writes Corn while a save of Wood runs, and the save's write
// fails: the Corn box then shows the game's value, Wood waits in its box,
// and the next save writes Wood without asking and keeps the game's Corn.
void TestWindowLoadSave::failedSaveWhileTheGameWrote()
{
    loadFixture();
    typeInto("txtWood", QStringLiteral("444"));
    QByteArray theirs = m_fixtureBytes;
    setField(theirs, field("txtCorn"), 4321);
    // Just before the write, after the save has read the values; the write
    // then fails.
    actAtFileStep([&](std::string_view step, int) {
        return step != "write" || !rewriteInPlace(m_fixture, theirs);
    });
    trigger("Save");
    actAtFileStep({});
    QCOMPARE(m_messages.shown.size(), 1);
    QCOMPARE(m_messages.shown[0].icon, QMessageBox::Warning);
    // The fixture holds values above their boxes' limits, which the save
    // meant to change too: they wait beside Wood.
    const QStringList lines = m_messages.shown[0].text.split(u'\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0],
        QStringLiteral("Could not save %1: input/output error. Another program changed it "
                       "meanwhile.")
            .arg(QDir::toNativeSeparators(m_fixture)));
    QVERIFY2(lines[1].startsWith(QStringLiteral("Still in their boxes, to save again: "))
            && lines[1].contains(QStringLiteral(" Wood,")),
        qPrintable(lines[1]));
    QCOMPARE(lines[2], QStringLiteral("Also changed in the file: Corn Shipped 4,321."));
    QCOMPARE(readFile(m_fixture), theirs);
    QCOMPARE(box(*m_window, "txtCorn")->text(), QStringLiteral("4321"));
    QCOMPARE(box(*m_window, "txtWood")->text(), QStringLiteral("444"));

    trigger("Save");
    QVERIFY(m_messages.asked.isEmpty());
    QCOMPARE(m_messages.shown.size(), 2);
    QCOMPARE(m_messages.shown[1].text, QStringLiteral("Saved!"));
    const QByteArray stored = readFile(m_fixture);
    QCOMPARE(fieldValue(stored, field("txtWood")), 444u);
    QCOMPARE(fieldValue(stored, field("txtCorn")), 4321u);
}

QTEST_MAIN(TestWindowLoadSave)
#include "tst_window_loadsave.moc"
