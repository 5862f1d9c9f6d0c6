// What a save asks before it overwrites what another program (the game)
// changed since the load: only about the values' bytes or another file at
// the path, never about a time stamp or the editor's own saves; and Yes holds
// to the state the question was about.

#include "boxes.h"
#include "faultseam.h"
#include "filecase.h"
#include "files.h"
#include "headless.h"
#include "otherprogram.h"
#include "outcomefacts.h"
#include "statefile.h"
#include "states.h"

#include <QTest>

#include <cerrno>
#include <optional>

using namespace tln;
using namespace tln::testing;

class TestSaveQuestion : public FileCase {
    Q_OBJECT

private slots:
    void question_data();
    void question();
    void answerHoldsToItsState_data();
    void answerHoldsToItsState();
    void ownSaveIsNoChange();
};

void TestSaveQuestion::question_data()
{
    // What another program does after the load, and what the save then asks:
    // nothing, the values it changed, or that another file stands there.
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("asks"); // Outcome::Problem: None, ValuesChanged or OtherFile
    QTest::addColumn<QStringList>("values"); // named in the question
    using P = Outcome::Problem;
    // clang-format off
    QTest::newRow("nothing") << "nothing" << int(P::None) << QStringList{};
    QTest::newRow("a touch") << "touch" << int(P::None) << QStringList{};
    QTest::newRow("rewritten with the same bytes") << "same bytes" << int(P::None) << QStringList{};
    QTest::newRow("a byte between values") << "between" << int(P::None) << QStringList{};
    QTest::newRow("a byte no save reads") << "elsewhere" << int(P::None) << QStringList{};
    QTest::newRow("longer") << "longer" << int(P::None) << QStringList{};
    QTest::newRow("a value's byte") << "value" << int(P::ValuesChanged) << QStringList{"Corn Shipped"};
    QTest::newRow("the money") << "money" << int(P::ValuesChanged) << QStringList{"Money"};
    QTest::newRow("an identical copy renamed over") << "identical copy" << int(P::OtherFile) << QStringList{};
    QTest::newRow("another file renamed over") << "other file" << int(P::OtherFile) << QStringList{};
    QTest::newRow("a link to another file") << "link" << int(P::OtherFile) << QStringList{};
    // clang-format on
}

// A save asks only when it would overwrite what the user has not seen. No
// leaves the file as the other program left it and the edits in the boxes;
// Yes, given the state the question was about, stores the edits into the
// file as it is now, keeping every byte between the values.
void TestSaveQuestion::question()
{
    QFETCH(QString, change);
    QFETCH(int, asks);
    QFETCH(QStringList, values);
#ifdef _WIN32
    if (change == u"link")
        QSKIP("QFile::link makes a Windows shortcut (.lnk), which the system does not follow");
#endif

    const QByteArray original = sampleState();
    QVERIFY(writeFile(m_path, original));
    HeadlessControls controls;
    const Outcome load = LoadState(controls, m_path);
    QVERIFY(load.ok() && load.baseline());
    const Baseline loaded = *load.baseline();

    // What the path leads to afterwards, as the other program leaves it.
    QByteArray theirs = original;
    QString target = m_path;
    if (change == u"between")
        theirs[76573] = static_cast<char>(~theirs[76573]);
    else if (change == u"elsewhere")
        theirs[100] = static_cast<char>(~theirs[100]);
    else if (change == u"longer")
        theirs += QByteArray(10, 'x');
    else if (change == u"value")
        setField(theirs, field("txtCorn"), 1);
    else if (change == u"money")
        setBytes(theirs, KnownMoneyCopies[1], {1, 2, 3});
    else if (change == u"other file")
        theirs = sampleState(KnownStateSize, 5);
    else if (change == u"link")
        theirs = patternedState(200'000, 3);
    // A new write shows in the time stamp, however coarse.
    QTest::qWait(20);
    if (change == u"touch") {
        QVERIFY(touch(m_path));
    } else if (change == u"identical copy" || change == u"other file") {
        QVERIFY(replaceWith(m_path, theirs));
    } else if (change == u"link") {
        target = m_dir->filePath(QStringLiteral("other.zst"));
        QVERIFY(writeFile(target, theirs));
        QVERIFY(QFile::remove(m_path) && QFile::link(target, m_path));
    } else if (change != u"nothing") {
        QVERIFY(rewriteInPlace(m_path, theirs));
    }

    editForSave(controls);
    const Outcome asked = SaveState(controls, m_path, &loaded);
    if (asks == int(Outcome::Problem::None)) {
        QVERIFY2(asked.ok(), qPrintable(asked.message()));
        const QByteArray actual = readFile(target);
        const QByteArray expected = savedEdits(theirs);
        QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
        return;
    }
    QCOMPARE(asked.status(), Outcome::Status::Changed);
    QCOMPARE(int(asked.problem()), asks);
    QCOMPARE(valueLabels(asked.values()), values);
    QVERIFY2(asked.message().contains(shownPath()), qPrintable(asked.message()));
    QVERIFY(asked.baseline());
    // No: nothing is written and the boxes keep the edits.
    QCOMPARE(readFile(target), theirs);
    QCOMPARE(boxTexts(controls), userEdits());

    // Yes: the save agrees to exactly the state that was asked about.
    const Outcome yes = SaveState(controls, m_path, &*asked.baseline());
    QVERIFY2(yes.ok(), qPrintable(yes.message()));
    const QByteArray actual = readFile(target);
    const QByteArray expected = savedEdits(theirs);
    QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
    if (change == u"link")
        QCOMPARE(readFile(m_dir->filePath(QStringLiteral("other.zst"))), expected);
    // The saved file is the next save's baseline: it asks nothing.
    QVERIFY(yes.baseline());
    QVERIFY(SaveState(controls, m_path, &*yes.baseline()).ok());
}

void TestSaveQuestion::answerHoldsToItsState_data()
{
    // What happens while the question is open, and what Yes then does.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("problem");
    using S = Outcome::Status;
    using P = Outcome::Problem;
    // clang-format off
    QTest::newRow("nothing: Yes saves") << "nothing" << int(S::Done) << int(P::None);
    QTest::newRow("a value changed again: Yes asks again") << "value" << int(S::Changed) << int(P::ValuesChanged);
    QTest::newRow("another file put in its place: Yes asks again") << "other file" << int(S::Changed) << int(P::OtherFile);
    QTest::newRow("deleted: Yes is refused") << "deleted" << int(S::Failed) << int(P::File);
    QTest::newRow("cut short: Yes is refused") << "cut short" << int(S::Failed) << int(P::TooShort);
    // clang-format on
}

// Yes applies to the state that was shown: when the file changes again while
// the question is open, Yes writes nothing and the new facts are asked about.
void TestSaveQuestion::answerHoldsToItsState()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, status);
    QFETCH(int, problem);

    const QByteArray original = sampleState();
    QVERIFY(writeFile(m_path, original));
    HeadlessControls controls;
    const Outcome load = LoadState(controls, m_path);
    QVERIFY(load.ok());
    QByteArray theirs = original;
    setField(theirs, field("txtWood"), 17);
    QVERIFY(rewriteInPlace(m_path, theirs));
    editForSave(controls);
    const Outcome asked = SaveState(controls, m_path, &*load.baseline());
    QCOMPARE(asked.status(), Outcome::Status::Changed);

    if (meanwhile == u"value") {
        setField(theirs, field("txtFood"), 18);
        QVERIFY(rewriteInPlace(m_path, theirs));
    } else if (meanwhile == u"other file") {
        theirs = sampleState(KnownStateSize, 9);
        QVERIFY(replaceWith(m_path, theirs));
    } else if (meanwhile == u"deleted") {
        QVERIFY(QFile::remove(m_path));
    } else if (meanwhile == u"cut short") {
        theirs = theirs.left(1000);
        QVERIFY(cutTo(m_path, theirs.size()));
    }
    const Outcome yes = SaveState(controls, m_path, &*asked.baseline());
    QCOMPARE(int(yes.status()), status);
    QCOMPARE(int(yes.problem()), problem);
    if (meanwhile == u"deleted") {
        QCOMPARE(yes.cause().errorNumber, ENOENT);
        QVERIFY(!QFileInfo::exists(m_path));
        return;
    }
    if (yes.ok()) {
        QCOMPARE(readFile(m_path), savedEdits(theirs));
        return;
    }
    QCOMPARE(readFile(m_path), theirs);
    QCOMPARE(boxTexts(controls), userEdits());
    if (yes.status() == Outcome::Status::Changed) {
        // The new question names what changed since the first: Food only.
        if (meanwhile == u"value")
            QCOMPARE(yes.values(), ValueSet().set(fieldPosition(field("txtFood"))));
        const Outcome again = SaveState(controls, m_path, &*yes.baseline());
        QVERIFY2(again.ok(), qPrintable(again.message()));
        QCOMPARE(readFile(m_path), savedEdits(theirs));
    }
}

// The editor's own saves change the file's time stamp and values but are no
// change by another program: each save's baseline is the next one's.
void TestSaveQuestion::ownSaveIsNoChange()
{
    QVERIFY(writeFile(m_path, sampleState()));
    HeadlessControls controls;
    const Outcome load = LoadState(controls, m_path);
    QVERIFY(load.ok());
    Baseline baseline = *load.baseline();
    const Field &wood = field("txtWood");

    for (const QString &text : {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7")}) {
        controls.setText(wood, text);
        QTest::qWait(5);
        const Outcome saved = SaveState(controls, m_path, &baseline);
        QVERIFY2(saved.ok(), qPrintable(saved.message()));
        QCOMPARE(controls.text(wood), text);
        baseline = *saved.baseline();
    }
    QVERIFY(baseline != *load.baseline());
    const Outcome reloaded = LoadState(controls, m_path);
    QVERIFY(reloaded.ok());
    QVERIFY(*reloaded.baseline() == baseline);
}

QTEST_GUILESS_MAIN(TestSaveQuestion)
#include "tst_savequestion.moc"
