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

#include <QMap>
#include <QTest>

#include <optional>
#include <string_view>

using namespace tln;
using namespace tln::testing;

class TestSaveRaces : public FileCase {
    Q_OBJECT

private slots:
    void raceBetweenSteps_data();
    void raceBetweenSteps();
};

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

QTEST_GUILESS_MAIN(TestSaveRaces)
#include "tst_saveraces.moc"
