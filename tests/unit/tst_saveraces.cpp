// Another program acts between two steps of a save (cuts the file short,
// makes it longer, renames a new file over it, moves it away and writes a
// new one, puts a FIFO in its place, deletes it, writes a value in place,
// gives it a gzip head), at every step of the save, with edits in the boxes
// and without. The save is judged by its three rules: what the next save
// compares with follows what the boxes show; "Saved!" only when the file was
// read back as the save left it, at the length it had; otherwise the file's
// state is told value by value, and each value stays true in its box. On
// Windows a file that is open cannot be renamed over (the system answers with
// a sharing violation) and folders hold no FIFOs: there the save stores the
// edits into the file that is still there; moving the open file away works on
// both.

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
#include "windowsfiles.h"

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

constexpr qint64 Wood = 76575;
constexpr qint64 Corn = 76637;
constexpr qint64 Potatoes = 76643;
constexpr qint64 CutTo = 40'000;
// The race table's file is longer than its values, as real save states are,
// so that a write after a cut cannot make it as long as it was.
constexpr qint64 FileSize = 100'000;
constexpr int TheirCorn = 4321;
const QByteArray GzipHead("\x1F\x8B\x08", 3);
// The runs a save of editForSave() writes into sampleState(), in order:
// Current Stamina, the money copies, Wood, Food, the loves, Happiness, the
// crops.
constexpr std::array<KnownSpan, 7> SaveRuns{
    {{5419, 1}, {76567, 6}, {76575, 2}, {76579, 2}, {76594, 10}, {76614, 2}, {76637, 8}}};

// Where a step lies in a save, for what another program does there: before
// the open; before the reads; before the head is read; during the other
// reads; while writing; while reading back the head or the stretches; before
// the last look, at the length and the path.
enum class When { Open, Reads, Head, Reading, Writing, Flush, BackHead, ReadingBack, Length };

When whenOf(const QString &step)
{
    static const QMap<QString, When> fixed{{"open 1", When::Open}, {"lock 1", When::Reads},
        {"check 1", When::Reads}, {"read 1", When::Head}, {"read 2", When::Reading},
        {"read 3", When::Reading}, {"read 4", When::BackHead}, {"read 5", When::ReadingBack},
        {"read 6", When::ReadingBack}, {"flush 1", When::Flush}, {"check 2", When::Length}};
    return fixed.value(step, When::Writing);
}

// The steps of a save of the table's edits: open, lock, the length, three
// reads (head, stamina, values), seven writes and the flush, three reads
// back, the last look at the length and the path. A save with nothing to write has no writes
// and no flush.
QStringList stepsOfSave(bool edited)
{
    QStringList steps{"open 1", "lock 1", "check 1", "read 1", "read 2", "read 3"};
    if (edited) {
        for (int w = 1; w <= 7; ++w)
            steps << QStringLiteral("write %1").arg(w);
        steps << "flush 1";
    }
    return steps + QStringList{"read 4", "read 5", "read 6", "check 2"};
}

// What the save must say (factsOf; empty: "Saved!") when another program
// does act at a step of the given kind, with or without edits. The change
// after the read-back that a save cannot see is its documented blind spot.
QString expectedFacts(const QString &act, When at, bool edited)
{
    const bool beforeReads = at == When::Open || at == When::Reads;
    const bool seenByReads = beforeReads || at == When::Head;
    const bool afterLastLook = at == When::Length;
    const QString gone = edited ? QStringLiteral("GoneAfterWrite/") : QStringLiteral("File/");
    if (act == u"shrink") {
        if (beforeReads)
            return "TooShort";
        if (at == When::Head || at == When::Reading)
            return "File/EndedEarly";
        return "NotAsSaved";
    }
    if (act == u"grow")
        return beforeReads ? "" : "NotAsSaved";
    if (act == u"value") {
        if (at == When::Open || at == When::Reads || at == When::Head || at == When::Reading)
            return "Changed/ValuesChanged";
        return at == When::Flush || at == When::BackHead || at == When::ReadingBack ? "NotAsSaved"
                                                                                    : "";
    }
    if (act == u"gzip") {
        if (seenByReads)
            return "Compressed";
        return at == When::ReadingBack || afterLastLook ? "" : "NotAsSaved";
    }
    if (act == u"delete")
        return at == When::Open ? "File/System" : gone + "Gone";
    // Another file at the path: before the open, the save opens it and finds
    // another file than the one loaded; after, it finds the path leads
    // elsewhere only once it has written, when it looks.
    if (act == u"fifo" && at == When::Open)
        return "File/Fifo";
    if (at == When::Open)
        return "Changed/OtherFile";
    return gone + "Replaced";
}

} // namespace

void TestSaveRaces::raceBetweenSteps_data()
{
    QTest::addColumn<QString>("act");
    QTest::addColumn<QString>("at"); // the step by name and count
    QTest::addColumn<bool>("edited"); // the table's edits typed in, or the boxes as loaded
    QTest::addColumn<QString>("facts"); // what the outcome says (factsOf); empty: it saves
    for (const bool edited : {true, false}) {
        for (const QString &at : stepsOfSave(edited)) {
            for (const char *act :
                {"shrink", "grow", "replace", "move away", "fifo", "delete", "value", "gzip"}) {
                QTest::addRow("%s, %s, %s", act, qPrintable(at), edited ? "edited" : "as loaded")
                    << QString::fromLatin1(act) << at << edited
                    << expectedFacts(QString::fromLatin1(act), whenOf(at), edited);
            }
        }
    }
}

// Another program acts between two steps of a save: a clear refusal, the
// question, a save that says "Saved!" only when the file holds what it
// wrote at the length it had, or an outcome that says value by value what
// the file holds. Never a crash, and the boxes and the next save follow the
// file value by value.
void TestSaveRaces::raceBetweenSteps()
{
    QFETCH(QString, act);
    QFETCH(QString, at);
    QFETCH(bool, edited);
    QFETCH(QString, facts);
    const When when = whenOf(at);
#ifdef _WIN32
    if (act == u"fifo")
        QSKIP("Windows folders hold no named pipes");
    // Windows keeps a deleted file's name until its last handle closes and
    // marks it delete-pending; Wine shows no such mark, so the file looks
    // as named as before (the layer's reading of the mark is in its rules).
    if (act == u"delete" && when != When::Open)
        QSKIP("Wine does not mark a deleted file that is open as delete-pending");
    // A file that is open cannot be renamed over: the save stores its edits
    // into the file that is still there.
    if (act == u"replace" && when != When::Open)
        facts.clear();
    // Where ReOpenFile opens the file again by its name (a server share;
    // Wine), the handle for writing reaches the file now at the path, which
    // the save refuses before it writes anything.
    const bool beforeWriting = when == When::Reads || when == When::Head || when == When::Reading;
    if (act == u"move away" && edited && beforeWriting && reopenGoesByName(m_dir->path()))
        facts = QStringLiteral("WriteFailed/Replaced");
#endif

    const QByteArray original = sampleState(FileSize);
    QVERIFY(writeFile(m_path, original));
    HeadlessControls controls;
    const Outcome load = LoadState(controls, m_path);
    QVERIFY(load.ok());
    const Baseline loaded = *load.baseline();
    const QStringList loadedTexts = boxTexts(controls);
    if (edited)
        editForSave(controls);
    const QStringList typed = boxTexts(controls);
    const auto saved = [&](const QByteArray &file) { return edited ? savedEdits(file) : file; };

    QByteArray theirs = original; // what the other program leaves at the path
    const QString away = m_dir->filePath(QStringLiteral("moved away.zst"));
    const auto actNow = [&] {
        QByteArray now = readFile(m_path);
        if (act == u"shrink") {
            theirs = now.left(CutTo);
            return cutTo(m_path, CutTo);
        }
        if (act == u"grow") {
            const QByteArray more(4096, 'g');
            theirs = now + more;
            QFile f(m_path);
            return f.open(QIODevice::Append) && f.write(more) == more.size() && f.flush();
        }
        if (act == u"value" || act == u"gzip") {
            theirs = act == u"value" ? withWord(now, Corn, TheirCorn) : now.replace(0, 3, GzipHead);
            return rewriteInPlace(m_path, theirs);
        }
        if (act == u"replace") {
            // On Windows a file that is open cannot be renamed over: the
            // file at the path stays as it is.
            const QByteArray replacement = sampleState(FileSize, 5);
            if (!replaceWith(m_path, replacement))
                return false;
            theirs = replacement;
            return true;
        }
        if (act == u"move away") {
            theirs = sampleState(FileSize, 7);
            return moveAwayAndReplace(m_path, away, theirs);
        }
        theirs.clear();
        if (act == u"delete")
            return QFile::remove(m_path);
        return replaceWithFifo(m_path);
    };

    bool acted = false; // the step came
    bool done = false; // what the other program did took effect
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
    QVERIFY_THROWS_NO_EXCEPTION(outcome = SaveState(controls, m_path, &loaded));
    actAtFileStep({});
    QVERIFY2(acted, "the step never came");
#ifdef _WIN32
    if (act == u"replace" && when != When::Open)
        QVERIFY2(!done, "Windows let a file that is open be renamed over");
    else
#endif
        QVERIFY2(done, "the other program could not act");
    QVERIFY(!controls.busy());
    QCOMPARE(factsOf(outcome), facts);
    const QString message = outcome.message();
    if (!outcome.ok())
        QVERIFY2(message.contains(shownPath()), qPrintable(message));

    // What the file at the path holds: as the other program left it, with
    // what the save wrote into it. A write after a cut makes the file long
    // again up to its own end, with zeros in the gap.
    const bool wroteHere = edited && (facts.isEmpty() || facts == u"NotAsSaved");
    QByteArray expected = theirs;
    if (act == u"shrink" && when == When::Writing) {
        // The runs written before the cut are gone past it; those after
        // it are there, the last making the file as long as its end.
        expected = theirs + QByteArray(Potatoes + 2 - CutTo, '\0');
        for (int run = at.mid(6).toInt() - 1; run < int(SaveRuns.size()); ++run)
            expected.replace(SaveRuns[run].offset, SaveRuns[run].size,
                saved(original).mid(SaveRuns[run].offset, SaveRuns[run].size));
    } else if (act == u"shrink" && wroteHere)
        expected = saved(original).left(CutTo); // cut after the writes
    else if (act == u"value" && wroteHere && when == When::Writing)
        expected = saved(original); // the crops' write came after theirs
    else if ((act == u"value" || act == u"gzip") && wroteHere && when != When::Writing)
        expected = act == u"value" ? withWord(saved(original), Corn, TheirCorn)
                                   : saved(original).replace(0, 3, GzipHead);
    else if (wroteHere)
        expected = saved(theirs);
    if (act == u"fifo" || (act == u"delete" && !facts.startsWith(u"Changed"))) {
        QVERIFY(!QFileInfo(m_path).isFile());
    } else {
        const QByteArray actual = readFile(m_path);
        QCOMPARE(actual.size(), expected.size());
        QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
    }
    // The file moved away is the one the save opened: found gone after the
    // writes, it holds them, as the message says.
    if (act == u"move away" && when != When::Open) {
        const QByteArray moved = readFile(away);
        const QByteArray wrote = facts.startsWith(u"GoneAfterWrite") ? saved(original) : original;
        QVERIFY2(moved == wrote, qPrintable(differences(moved, wrote)));
    }

    // The boxes: the file as saved after "Saved!"; after an outcome that
    // knows the file, the edits it holds and other programs' values, while
    // an edit it does not hold stays typed; otherwise as they were.
    QStringList boxes = typed;
    const Found &found = outcome.found();
    const bool known = outcome.problem() == Outcome::Problem::NotAsSaved && found.known();
    if (outcome.ok() || known) {
        // "Saved!" only ever follows a save that read the values loaded.
        const QByteArray now = outcome.ok() ? saved(original) : readFile(m_path);
        for (const Field &f : FieldMap) {
            const std::size_t i = fieldPosition(f);
            if (outcome.ok() || found.stored[i] || found.others[i])
                boxes[positionOf(f)] = QString::number(fieldValue(now, f));
        }
    }
    QCOMPARE(boxTexts(controls), boxes);

    // The next save compares with what the boxes show: it asks only about a
    // value another program changed under a box that still shows the old
    // one, and refuses a file that is now too short.
    if (act != u"shrink" && act != u"value" && act != u"grow")
        return;
    const bool asked = outcome.status() == Outcome::Status::Changed; // and No was the answer
    const Baseline reference = outcome.baseline() && !asked ? *outcome.baseline() : loaded;
    const Outcome next = SaveState(controls, m_path, &reference);
    QString nextFacts;
    if (act == u"shrink" && !(facts == u"NotAsSaved" && !found.tooShort))
        nextFacts = QStringLiteral("TooShort"); // still 40,000 bytes
    else if (found.waiting.any() || (act == u"value" && (asked || when == When::Length)))
        nextFacts = QStringLiteral("Changed/ValuesChanged"); // changed under a box
    QCOMPARE(factsOf(next), nextFacts);
}

void TestSaveRaces::changedDuringTheSave_data()
{
    // The file (its length, and whether its bytes between the values are
    // zero), the values typed (box, text), what another program does and
    // before which step, and what the save must say and leave.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("zeros");
    QTest::addColumn<Typed>("typed");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("act"); // "cut N", "wood 77", "corn N" (in place), "fail" (EIO)
    QTest::addColumn<QString>("facts");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("next"); // what saving again says (factsOf)

    // clang-format off
    // A file whose bytes before Potatoes Shipped are zero, cut just before
    // that write: the write makes it long again, and as long as it was,
    // with zeros where its bytes were. Only the read-back of the bytes
    // between the values tells, and "Saved!" is never said.
    QTest::newRow("cut before the last write, refilled to its length, zeros")
        << qint64(76'645) << true << Typed{{"txtPotato", 1234}} << "write 1" << "cut 72000"
        << "NotAsSaved"
        << "Your changes are saved in %1, but another program changed it while it was being saved."
        << "";
    // Cut during the read-back, after its reads and before its length.
    QTest::newRow("cut to 100,000 before the length")
        << qint64(278'528) << false << Typed{{"txtWood", 500}} << "check 2" << "cut 100000"
        << "NotAsSaved"
        << "Your changes are saved in %1, but another program changed it while it was being saved.\n"
           "The file is now 100,000 bytes long (it was 278,528)."
        << "";
    QTest::newRow("cut to 40,000 before the length")
        << qint64(278'528) << false << Typed{{"txtWood", 500}} << "check 2" << "cut 40000"
        << "NotAsSaved"
        << "Could not save %1: another program cut it short while it was being saved, to 40,000 "
           "bytes, too short for a save state. Your changes are still in their boxes."
        << "TooShort";
    // Cut after the save took the length, before its reads or its writes:
    // every value is stored, and the save says so.
    QTest::newRow("cut to 100,000 before the reads")
        << qint64(278'528) << false << Typed{{"txtWood", 500}} << "read 1" << "cut 100000"
        << "NotAsSaved"
        << "Your changes are saved in %1, but another program changed it while it was being saved.\n"
           "The file is now 100,000 bytes long (it was 278,528)."
        << "";
    QTest::newRow("cut to 76,645 before the write")
        << qint64(278'528) << false << Typed{{"txtWood", 500}} << "write 1" << "cut 76645"
        << "NotAsSaved"
        << "Your changes are saved in %1, but another program changed it while it was being saved.\n"
           "The file is now 76,645 bytes long (it was 278,528)."
        << "";
    QTest::newRow("cut to 76,645 before the flush")
        << qint64(278'528) << false << Typed{{"txtWood", 500}} << "flush 1" << "cut 76645"
        << "NotAsSaved"
        << "Your changes are saved in %1, but another program changed it while it was being saved.\n"
           "The file is now 76,645 bytes long (it was 278,528)."
        << "";
    // The game sets Wood after the flush, before the save reads back.
    QTest::newRow("a value written after the flush")
        << qint64(76'645) << false << Typed{{"txtCorn", 4321}} << "read 4" << "wood 77"
        << "NotAsSaved"
        << "Your changes are saved in %1, but another program changed it while it was being saved.\n"
           "Also changed in the file: Wood 77."
        << "";
    QTest::newRow("a typed value written over after the flush")
        << qint64(76'645) << false << Typed{{"txtCorn", 4321}, {"txtWood", 500}} << "read 4" << "wood 77"
        << "NotAsSaved"
        << "Only some of your changes are saved in %1: another program changed it while it was "
           "being saved.\nIn the file: Corn Shipped.\nStill in their boxes, to save again: Wood."
        << "Changed/ValuesChanged";
    // Another program writes Corn Shipped after the save's reads; the
    // save's first write then fails. The Corn box shows the file's value,
    // Wood's edit waits, and the next save writes it, asking nothing.
    QTest::newRow("a failed write while another program wrote a value")
        << qint64(76'645) << false << Typed{{"txtWood", 444}} << "write 1" << "corn 4321, fail write 1"
        << "WriteFailed/System"
        << "Could not save %1: input/output error. Another program changed it meanwhile.\n"
           "Still in their boxes, to save again: Wood.\n"
           "Also changed in the file: Corn Shipped 4,321."
        << "";
    // clang-format on
}

// Another program changes the file while the save writes or before it reads
// back: the save never says "Saved!" or "not changed" then, and what it says
// of the file (its length, the values that differ) is so. The boxes and the
// next save follow.
void TestSaveRaces::changedDuringTheSave()
{
    QFETCH(qint64, size);
    QFETCH(bool, zeros);
    QFETCH(Typed, typed);
    QFETCH(QString, at);
    QFETCH(QString, act);
    QFETCH(QString, facts);
    QFETCH(QString, message);
    QFETCH(QString, next);

    QByteArray original = sampleState(size);
    if (zeros) {
        // Every value from the cut up to Potatoes Shipped holds 0; the bytes
        // between them keep their pattern.
        for (const KnownSpan &v : KnownSpans)
            if (v.offset > 70'000 && v.offset < Potatoes)
                original.replace(v.offset, v.size, QByteArray(v.size, '\0'));
    }
    QVERIFY(writeFile(m_path, original));
    HeadlessControls controls;
    const Outcome load = LoadState(controls, m_path);
    QVERIFY(load.ok());
    for (const auto &[box, value] : typed)
        controls.setText(*findField(box.toLatin1().constData()), QString::number(value));

    QMap<QString, int> seen;
    bool acted = false;
    const QStringList acts = act.split(QStringLiteral(", "));
    actAtFileStep([&](std::string_view step, int) {
        const QString name = QString::fromLatin1(step);
        const QString counted = name + u' ' + QString::number(++seen[name]);
        if (!acted && counted == at) {
            acted = true;
            const QStringList words = acts.first().split(u' ');
            if (words[0] == u"cut" ? !cutTo(m_path, words[1].toLongLong())
                                   : !rewriteInPlace(m_path,
                                       withWord(readFile(m_path), words[0] == u"wood" ? Wood : Corn,
                                           words[1].toInt())))
                return false;
        }
        return !acts.contains(QStringLiteral("fail ") + counted);
    });
    const Outcome outcome = SaveState(controls, m_path, &*load.baseline());
    actAtFileStep({});
    QVERIFY2(acted, "the step never came");
    QCOMPARE(factsOf(outcome), facts);
    QCOMPARE(outcome.message(), message.arg(shownPath()));

    // Each box shows the file's value, but an edit the file does not hold.
    const QByteArray now = readFile(m_path);
    const Found &found = outcome.found();
    for (const Field &f : FieldMap) {
        const std::size_t i = fieldPosition(f);
        const auto typedHere = std::find_if(
            typed.begin(), typed.end(), [&](const auto &t) { return t.first == f.box; });
        QString shown;
        if (found.tooShort || (typedHere != typed.end() && found.waiting[i]))
            shown = typedHere != typed.end() ? QString::number(typedHere->second)
                                             : QString::number(fieldValue(original, f));
        else
            shown = QString::number(fieldValue(now, f));
        QCOMPARE(controls.text(f), shown);
    }

    // Saving again: asks only about an edit another program wrote over,
    // refuses a file too short, and otherwise saves, asking nothing.
    const Outcome again = SaveState(controls, m_path, &*outcome.baseline());
    QCOMPARE(factsOf(again), next);
    if (next.isEmpty()) {
        QByteArray expected = now;
        for (const auto &[box, value] : typed)
            expected
                = withWord(expected, known(*findField(box.toLatin1().constData())).offset, value);
        QCOMPARE(readFile(m_path), expected);
    }
}

QTEST_GUILESS_MAIN(TestSaveRaces)
#include "tst_saveraces.moc"
