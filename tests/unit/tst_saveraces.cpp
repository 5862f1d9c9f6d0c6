// Another program changes the file between two steps of a save (shrinks,
// grows, renames a new file over it, moves it away and writes a new one,
// puts a FIFO in its place): a clear refusal or a correct save at every
// step; what the save wrote into a file it then finds changed is put back,
// and a file found replaced after the writes keeps them, as the message
// says. On Windows a file that is open cannot be renamed over (the system
// answers with a sharing violation) and folders hold no FIFOs: there the
// other program's rename over it fails while the save has the file open,
// and the save stores the edits into the file that is still there; moving
// the open file away works on both.

#include "boxes.h"
#include "faultseam.h"
#include "filecase.h"
#include "files.h"
#include "headless.h"
#include "knownlayout.h"
#include "otherprogram.h"
#include "outcomefacts.h"
#include "statefile.h"
#include "states.h"

#include <QFile>
#include <QLocale>
#include <QMap>
#include <QTest>

#include <algorithm>
#include <optional>
#include <string_view>

using namespace tln;
using namespace tln::testing;

class TestSaveRaces : public FileCase {
    Q_OBJECT

private slots:
    void raceBetweenSteps_data();
    void raceBetweenSteps();
    void changedDuringTheSave_data();
    void changedDuringTheSave();
};

namespace {

// The values a test types: box and value.
using Typed = QList<QPair<QString, int>>;

// A little-endian word put into a copy of a file.
QByteArray withWord(QByteArray file, qint64 offset, int value)
{
    file[offset] = char(value & 0xFF);
    file[offset + 1] = char(value >> 8);
    return file;
}

// What is left of a file cut to at bytes, then made long again up to end by
// a write: zeros fill the gap.
QByteArray cutAndRefilled(const QByteArray &file, qint64 at, qint64 end)
{
    return file.left(at) + QByteArray(end - at, '\0');
}

constexpr qint64 Wood = 76575;
constexpr qint64 Corn = 76637;
constexpr qint64 Potatoes = 76643;
constexpr qint64 CutTo = 40'000;

} // namespace

void TestSaveRaces::raceBetweenSteps_data()
{
    // What another program does, and at which step of the save (the name of
    // the step and its count); "loaded" is between the load and the save.
    QTest::addColumn<QString>("act");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("facts"); // what the outcome may say (factsOf); empty: it saves
    QTest::addColumn<bool>("refused"); // the system refuses what the other program does

    // clang-format off
    QTest::addRow("shrinks after the load") << "shrink" << "loaded" << "TooShort" << false;
    QTest::addRow("grows after the load") << "grow" << "loaded" << "" << false;
    QTest::addRow("replaced after the load") << "replace" << "loaded" << "Changed/OtherFile" << false;
    QTest::addRow("moved away after the load") << "move away" << "loaded" << "Changed/OtherFile" << false;
    QTest::addRow("becomes a FIFO after the load") << "fifo" << "loaded" << "File/Fifo" << false;
    // clang-format on
    // The steps of this save: open, lock, the size check, three reads, the
    // check that the path still names the file, seven writes (each right
    // after its own check of the file's size), the flush, then reading back:
    // the size check and three reads.
    const QStringList steps{"open 1", "lock 1", "check 1", "read 1", "read 2", "read 3", "check 2",
        "write 1", "write 2", "flush 1", "check 3", "read 4"};
    for (const QString &at : steps) {
        const bool beforeOpen = at == u"open 1";
        const bool writing
            = at.startsWith(u"write") || at == u"flush 1" || at == u"check 3" || at == u"read 4";
        const bool beforeReads = beforeOpen || at == u"lock 1" || at == u"check 1";
        // A file cut short is refused before anything is written there, or
        // found short when a read ends early; once the save has passed its
        // reads, the outcome says the file was cut during the save and how
        // long it is now.
        const char *shrunk = beforeReads                ? "TooShort"
            : at.startsWith(u"read") && at != u"read 4" ? "File/EndedEarly"
                                                        : "CutShortDuringSave";
        QTest::addRow("shrinks, %s", qPrintable(at)) << "shrink" << at << shrunk << false;
        QTest::addRow("grows, %s", qPrintable(at)) << "grow" << at << "" << false;
        // The path then names a new file: the save notices before it
        // writes, or, once a write has gone into the file, right after.
        // Before the open, the save simply opens what is there. Windows does
        // not let a file that is open be renamed over.
        const char *replaced = beforeOpen ? ""
            : writing                     ? "GoneAfterWrite/Replaced"
                                          : "File/Replaced";
#ifdef _WIN32
        const bool renameRefused = !beforeOpen;
#else
        const bool renameRefused = false;
#endif
        QTest::addRow("replaced, %s", qPrintable(at))
            << "replace" << at << (renameRefused ? "" : replaced) << renameRefused;
        QTest::addRow("moved away, %s", qPrintable(at)) << "move away" << at << replaced << false;
        QTest::addRow("becomes a FIFO, %s", qPrintable(at))
            << "fifo" << at << (beforeOpen ? "File/Fifo" : replaced) << false;
        // Deleted: nothing to open; or, once open, found deleted before the
        // writes (nothing written) or after a write went into the deleted
        // file.
        const char *deleted = beforeOpen ? "File/System"
            : writing                    ? "GoneAfterWrite/Deleted"
                                         : "File/Deleted";
        QTest::addRow("deleted, %s", qPrintable(at)) << "delete" << at << deleted << false;
    }
}

// Another program changes the file between two steps of a save: a clear
// refusal or a correct save, never a crash and never a size that the save
// made. The save runs without a baseline (as the core allows), so that the
// checks on the opened file are seen at work; with one, a change before the
// open is caught as a change since loading.
void TestSaveRaces::raceBetweenSteps()
{
    QFETCH(QString, act);
    QFETCH(QString, at);
    QFETCH(QString, facts);
    QFETCH(bool, refused);
#ifdef _WIN32
    if (act == u"fifo")
        QSKIP("Windows folders hold no named pipes");
    // Windows keeps a deleted file's name until its last handle closes and
    // marks it delete-pending; Wine shows no such mark, so the file looks
    // as named as before (the layer's reading of the mark is in its rules).
    if (act == u"delete" && at != u"open 1")
        QSKIP("Wine does not mark a deleted file that is open as delete-pending");
#endif

    const QByteArray original = sampleState();
    QVERIFY(writeFile(m_path, original));
    HeadlessControls controls;
    const Outcome load = LoadState(controls, m_path);
    QVERIFY(load.ok());
    const Baseline loaded = *load.baseline();
    editForSave(controls);

    QByteArray theirs = original; // what the other program leaves at the path
    const QString away = m_dir->filePath(QStringLiteral("moved away.zst"));
    const auto actNow = [&] {
        if (act == u"shrink") {
            theirs = original.left(40'000);
            return cutTo(m_path, theirs.size());
        }
        if (act == u"grow") {
            const QByteArray more(4096, 'g');
            theirs = readFile(m_path) + more;
            QFile f(m_path);
            return f.open(QIODevice::Append) && f.write(more) == more.size() && f.flush();
        }
        if (act == u"replace") {
            const QByteArray replacement = sampleState(KnownStateSize, 5);
            if (!replaceWith(m_path, replacement))
                return false;
            theirs = replacement;
            return true;
        }
        if (act == u"move away") {
            theirs = sampleState(KnownStateSize, 7);
            return moveAwayAndReplace(m_path, away, theirs);
        }
        theirs.clear();
        if (act == u"delete")
            return QFile::remove(m_path);
        return replaceWithFifo(m_path);
    };

    bool acted = false; // the step came
    bool done = false; // what the other program did took effect
    if (at == u"loaded") {
        QVERIFY(actNow());
        acted = done = true;
    }
    QMap<QString, int> seen;
    actAtFileStep([&](std::string_view step, int) {
        const QString name = QString::fromLatin1(step);
        if (!acted && name + u' ' + QString::number(++seen[name]) == at) {
            acted = true;
            done = actNow();
        }
        return true;
    });
    Outcome outcome;
    QVERIFY_THROWS_NO_EXCEPTION(
        outcome = SaveState(controls, m_path, at == u"loaded" ? &loaded : nullptr));
    actAtFileStep({});
    QVERIFY2(acted, "the step never came");
    QVERIFY2(done != refused,
        refused ? "the system let the other program act" : "the other program could not act");
    QVERIFY(!controls.busy());

    const QFileInfo now(m_path);
    // The money write that follows a cut makes the file long again, up to
    // its own end; it is put back after the next write finds the file short.
    const bool refilled = act == u"shrink" && at == u"write 2";
    const qint64 moneyEnd = KnownMoneyCopies[1] + KnownMoneySize;
    if (act == u"fifo") {
        QVERIFY(!now.isFile());
    } else if (act == u"delete") {
        QVERIFY(!now.exists());
    } else {
        QCOMPARE(now.size(), refilled ? moneyEnd : theirs.size());
    }
    // The file moved away is the one the save opened. Found replaced before
    // the writes, it was left alone; found replaced after them, it keeps the
    // values, as the message says ("the values went into the file that was
    // there before").
    if (act == u"move away") {
        const QByteArray moved = readFile(away);
        const bool wroteIntoIt = outcome.problem() == Outcome::Problem::GoneAfterWrite;
        const QByteArray expected = wroteIntoIt ? savedEdits(original) : original;
        QCOMPARE(wroteIntoIt, facts.startsWith(u"GoneAfterWrite"));
        QVERIFY2(moved == expected, qPrintable(differences(moved, expected)));
    }
    if (facts.isEmpty()) {
        QVERIFY2(outcome.ok(), qPrintable(outcome.message()));
        const QByteArray actual = readFile(m_path);
        const QByteArray expected = savedEdits(theirs);
        QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
        return;
    }
    QVERIFY2(!outcome.ok(), qPrintable(at));
    QCOMPARE(factsOf(outcome), facts);
    QVERIFY2(outcome.message().contains(shownPath()), qPrintable(outcome.message()));
    QCOMPARE(boxTexts(controls), userEdits());
    // The file now at the path is as the other program left it: what the
    // save wrote into it was put back, and a replaced file was never written.
    // Only a file cut short between the last check and the flush keeps what
    // was written into what is left of it; the outcome then says it was cut.
    if (act == u"fifo" || act == u"delete")
        return;
    const QByteArray actual = readFile(m_path);
    if (refilled) {
        const QByteArray expected = theirs + QByteArray(KnownMoneyCopies[0] - theirs.size(), '\0')
            + original.mid(KnownMoneyCopies[0], moneyEnd - KnownMoneyCopies[0]);
        QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
    } else if (act == u"shrink" && (at == u"flush 1" || at == u"check 3" || at == u"read 4")) {
        const QByteArray saved
            = savedEdits(theirs + original.mid(theirs.size())).left(theirs.size());
        QVERIFY(actual == theirs || actual == saved);
    } else {
        QVERIFY2(actual == theirs, qPrintable(differences(actual, theirs)));
    }
}

void TestSaveRaces::changedDuringTheSave_data()
{
    // The values typed (box, text), what another program does and before
    // which step, and what the save must say and leave.
    QTest::addColumn<Typed>("typed");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("act"); // "cut", or "wood 77": write Wood in place
    QTest::addColumn<QString>("facts");
    QTest::addColumn<QStringList>("changed"); // values named as changed meanwhile
    QTest::addColumn<QStringList>("saved"); // of the typed values, those saved

    // A cut right before a write (after its size check): the write makes the
    // file long again, with zeros in the gap. One run: the file ends where
    // Potatoes Shipped ends, as long as it was.
    QTest::newRow("one run, cut before its write")
        << Typed{{"txtPotato", 1234}} << "write 1"
        << "cut"
        << "CutShortDuringSave" << QStringList{} << QStringList{};
    // Two runs: Wood's write makes the file 76,577 bytes long; Potatoes'
    // size check then finds it short, and Wood's old bytes are put back.
    QTest::newRow("two runs, cut before the first write")
        << Typed{{"txtWood", 500}, {"txtPotato", 1234}} << "write 1"
        << "cut"
        << "CutShortDuringSave" << QStringList{} << QStringList{};
    QTest::newRow("two runs, cut before the second write")
        << Typed{{"txtWood", 500}, {"txtPotato", 1234}} << "write 2"
        << "cut"
        << "CutShortDuringSave" << QStringList{} << QStringList{};
    // The game sets Wood after the flush, before the save reads back.
    QTest::newRow("a value written after the flush")
        << Typed{{"txtCorn", 4321}} << "check 3"
        << "wood 77"
        << "ChangedDuringSave" << QStringList{"Wood"} << QStringList{"Corn Shipped"};
    QTest::newRow("a typed value written over after the flush")
        << Typed{{"txtCorn", 4321}, {"txtWood", 500}} << "check 3"
        << "wood 77"
        << "ChangedDuringSave" << QStringList{"Wood"} << QStringList{"Corn Shipped"};
}

// Another program changes the file while the save writes or before it reads
// back: the save never says "Saved!" or "not changed" then, and what it says
// of the file (its length, the values that differ) is so.
void TestSaveRaces::changedDuringTheSave()
{
    QFETCH(Typed, typed);
    QFETCH(QString, at);
    QFETCH(QString, act);
    QFETCH(QString, facts);
    QFETCH(QStringList, changed);
    QFETCH(QStringList, saved);

    const QByteArray original = sampleState();
    QVERIFY(writeFile(m_path, original));
    HeadlessControls controls;
    const Outcome load = LoadState(controls, m_path);
    QVERIFY(load.ok());
    QByteArray asSaved = original; // the file as this save alone would leave it
    for (const auto &[box, value] : typed) {
        controls.setText(*findField(box.toLatin1().constData()), QString::number(value));
        const auto known = std::find_if(KnownFields.begin(), KnownFields.end(),
            [&](const KnownValue &k) { return box == QLatin1String(k.box); });
        asSaved = withWord(asSaved, known->offset, value);
    }

    QMap<QString, int> seen;
    bool acted = false;
    actAtFileStep([&](std::string_view step, int) {
        const QString name = QString::fromLatin1(step);
        if (!acted && name + u' ' + QString::number(++seen[name]) == at) {
            acted = true;
            if (act == u"cut")
                return cutTo(m_path, CutTo);
            QFile f(m_path);
            return f.open(QIODevice::ReadWrite) && f.seek(Wood) && f.write("\x4D\x00", 2) == 2;
        }
        return true;
    });
    const Outcome outcome = SaveState(controls, m_path, &*load.baseline());
    actAtFileStep({});
    QVERIFY2(acted, "the step never came");
    QCOMPARE(factsOf(outcome), facts);
    const QString message = outcome.message();
    QVERIFY2(
        !message.contains(u"Saved!") && !message.contains(u"not changed"), qPrintable(message));

    const QByteArray actual = readFile(m_path);
    if (act == u"cut") {
        // What the save leaves: the cut, refilled up to the last write that
        // went through, holding what that write wrote (or put back).
        QByteArray expected;
        if (typed.size() == 1 || at == u"write 2")
            expected = withWord(cutAndRefilled(original, CutTo, Potatoes + 2), Potatoes, 1234);
        else
            expected
                = cutAndRefilled(original, CutTo, Wood + 2).replace(Wood, 2, original.mid(Wood, 2));
        QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
        QCOMPARE(outcome.size(), expected.size());
        QVERIFY2(message.contains(QLocale(QLocale::English).toString(expected.size())
                     + QStringLiteral(" bytes long")),
            qPrintable(message));
        return;
    }

    const QByteArray expected = withWord(asSaved, Wood, 77);
    QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
    QCOMPARE(valueLabels(outcome.values()), changed);
    QCOMPARE(valueLabels(outcome.savedValues()), saved);
    QVERIFY2(message.contains(u"Wood now holds 77"), qPrintable(message));
    // The boxes show the file as it is, and it is what the next save
    // compares with: saving again asks nothing.
    QCOMPARE(controls.text(*findField("txtWood")), QStringLiteral("77"));
    QVERIFY(outcome.baseline());
    const Outcome again = SaveState(controls, m_path, &*outcome.baseline());
    QVERIFY2(again.ok(), qPrintable(again.message()));
    QCOMPARE(readFile(m_path), expected);
}

QTEST_GUILESS_MAIN(TestSaveRaces)
#include "tst_saveraces.moc"
