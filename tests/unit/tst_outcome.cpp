// The sentence a user reads is made from an outcome's facts in one place:
// each kind of outcome names the file, says what happened and what the file
// holds, and names the values it is about.

#include "outcome.h"

#include <QTest>

using namespace tln;

namespace {

ValueSet valuesAt(std::initializer_list<std::size_t> places)
{
    ValueSet set;
    for (std::size_t p : places)
        set.set(p);
    return set;
}

// Bytes that hold 77 in Wood (76575, a little-endian word) and nothing else.
StateBytes woodAt(int value)
{
    StateBytes b;
    b.set(76575, static_cast<quint8>(value & 0xFF));
    b.set(76576, static_cast<quint8>(value >> 8));
    return b;
}

// Bytes whose first money copy (76567: a word, then the high byte) holds value.
StateBytes moneyAt(int value)
{
    StateBytes b;
    b.set(76567, static_cast<quint8>(value & 0xFF));
    b.set(76568, static_cast<quint8>((value >> 8) & 0xFF));
    b.set(76569, static_cast<quint8>(value >> 16));
    return b;
}

// A file under Program Files (x86) and the copy Windows keeps of it for
// older programs.
file::VirtualStoreCopy virtualCopy()
{
    return file::VirtualStoreCopy{QStringLiteral("C:\\Program Files (x86)\\Tillvane\\game.zst"),
        QStringLiteral("C:\\Users\\Ann\\AppData\\Local\\VirtualStore\\Program Files "
                       "(x86)\\Tillvane\\game.zst"),
        QDateTime(QDate(2026, 11, 30), QTime(9, 5)), QDateTime(QDate(2026, 12, 2), QTime(20, 15))};
}

} // namespace

class TestOutcome : public QObject {
    Q_OBJECT

private slots:
    void sentence_data();
    void sentence();
    void nothingToSay();
    void virtualStoreNotice();
};

void TestOutcome::sentence_data()
{
    using A = Outcome::Action;
    using P = Outcome::Problem;
    using H = Outcome::Holds;
    const file::Result io{file::Why::System, EIO};
    const file::Result full{file::Why::System, ENOSPC};
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("expected");
    const QString path = QStringLiteral("/saves/game.zst");
    const auto make = [&](A a) { return Outcome(a, path); };

    QTest::newRow("load: a step failed")
        << make(A::Load).problem(P::File).cause({file::Why::Fifo, 0})
        << "Could not load /saves/game.zst: it is a named pipe (FIFO), not a save state.";
    QTest::newRow("load: too short")
        << make(A::Load).problem(P::TooShort).size(1000)
        << "/saves/game.zst is not a Tillvane save state: it is 1,000 bytes long, and a save "
           "state has at least 76,645 bytes.";
    QTest::newRow("save: compressed")
        << make(A::Save).problem(P::Compressed).compression(Compression::Zstandard)
        << "/saves/game.zst is a Zstandard-compressed file, not a save state the editor can "
           "change. The file was not changed.";
    QTest::newRow("save: locked")
        << make(A::Save).problem(P::File).cause({file::Why::Locked, 0})
        << "Could not save /saves/game.zst: another program holds a lock on it; try again. The "
           "file was not changed.";
    QTest::newRow("save: put back failed, some values saved")
        << make(A::Save).problem(P::File).cause(io).putBackCause(full).holds(
               H::PartlySaved, valuesAt({1, MoneyValue, MoneyValue + 1}))
        << "Could not save /saves/game.zst: input/output error. Putting its old values back "
           "failed too (no space left on device). These values were saved: Current Stamina, "
           "Money; the others are as they were.";
    QTest::newRow("save: put back failed, a value neither")
        << make(A::Save).problem(P::File).cause(io).putBackCause(io).holds(H::Mixed, valuesAt({2}))
        << "Could not save /saves/game.zst: input/output error. Putting its old values back "
           "failed too (input/output error). These values are now neither as they were nor as "
           "saved: Wood.";
    QTest::newRow("save: not even read again")
        << make(A::Save).problem(P::File).cause(io).putBackCause(io).readBackCause(io).holds(
               H::Unknown, valuesAt({2, 13}))
        << "Could not save /saves/game.zst: input/output error. Putting its old values back "
           "failed too (input/output error). It could not be read again (input/output error), "
           "so these may be half-saved: Wood, Potatoes Shipped.";
    QTest::newRow("save: refused for permission, with a VirtualStore copy")
        << make(A::Save)
               .problem(P::File)
               .cause({file::Why::System, EACCES})
               .virtualStoreCopy(virtualCopy())
        << "Could not save /saves/game.zst: permission denied. The file was not changed. Windows "
           "keeps a copy of this file for older programs, and an older game reads and writes "
           "that copy instead: C:\\Users\\Ann\\AppData\\Local\\VirtualStore\\Program Files "
           "(x86)\\Tillvane\\game.zst (last written 2026-12-02 20:15:00). Loading the copy edits "
           "what the game sees.";
    QTest::newRow("save: stored, not read back")
        << make(A::Save).problem(P::NotReadBack).cause(io)
        << "Wrote the values into /saves/game.zst and flushed them, but could not read it back "
           "to check them: input/output error.";
    QTest::newRow("question: values changed")
        << make(A::Save).problem(P::ValuesChanged).values(valuesAt({3, 10}))
        << "/saves/game.zst has changed since it was loaded: another program, perhaps the game, "
           "has changed these values in it: Food, Corn Shipped.";
    QTest::newRow("save: cut short during the save")
        << make(A::Save).problem(P::CutShortDuringSave).size(76645)
        << "Could not save /saves/game.zst: another program cut the file short while it was "
           "being saved. It is now 76,645 bytes long and no longer holds the save state that was "
           "loaded.";
    QTest::newRow("save: changed during the save")
        << make(A::Save)
               .problem(P::ChangedDuringSave)
               .values(valuesAt({2}), valuesAt({10}))
               .baseline(Baseline{{}, woodAt(77), {}})
        << "/saves/game.zst was changed by another program while it was being saved: Wood now "
           "holds 77. These values you changed are saved: Corn Shipped. The boxes show the file "
           "as it is now.";
    QTest::newRow("save: changed during the save, nothing saved")
        << make(A::Save)
               .problem(P::ChangedDuringSave)
               .values(valuesAt({MoneyValue}))
               .baseline(Baseline{{}, moneyAt(123456), {}})
        << "/saves/game.zst was changed by another program while it was being saved: Money now "
           "holds 123,456. None of the values you changed were saved. The boxes show the file as "
           "it is now.";
    QTest::newRow("save: deleted after the writes")
        << make(A::Save).problem(P::GoneAfterWrite).cause({file::Why::Deleted, 0})
        << "Could not save /saves/game.zst: another program deleted it while it was being saved. "
           "The values went into the deleted file, which nothing names any more.";
    QTest::newRow("save: moved away after the writes")
        << make(A::Save).problem(P::GoneAfterWrite).cause({file::Why::Moved, 0})
        << "Could not save /saves/game.zst: it is no longer at this path; another program "
           "renamed or moved it while it was being saved. The values went into that file, "
           "wherever it is now.";
    QTest::newRow("save: replaced after the writes")
        << make(A::Save).problem(P::GoneAfterWrite).cause({file::Why::Replaced, 0})
        << "Could not save /saves/game.zst: another program put another file in its place while "
           "it was being saved. The values went into the file that was there before; save again "
           "to write into the file that is there now.";
    QTest::newRow("save: deleted before the writes")
        << make(A::Save).problem(P::File).cause({file::Why::Deleted, 0})
        << "Could not save /saves/game.zst: another program deleted it while it was being saved, "
           "so nothing was written.";
    QTest::newRow("load: replaced while opening")
        << make(A::Load).problem(P::File).cause({file::Why::Replaced, 0})
        << "Could not load /saves/game.zst: another program put another file in its place while "
           "it was being loaded.";
    QTest::newRow("save: a lease not let go")
        << make(A::Save).problem(P::File).cause({file::Why::Held, 0})
        << "Could not save /saves/game.zst: another program has the file open and has not let go "
           "of it yet; try again. The file was not changed.";
    QTest::newRow("load: skippable frame")
        << make(A::Load).problem(P::Compressed).compression(Compression::ZstandardOrLz4)
        << "/saves/game.zst is a Zstandard or LZ4-compressed file, not a save state the editor "
           "can change.";
    QTest::newRow("question: another device")
        << make(A::Save).problem(P::OtherDevice)
        << "/saves/game.zst no longer names the file that was loaded: another file was put in "
           "its place, or its disk was plugged in or mounted again.";
    QTest::newRow("question: another file")
        << make(A::Save).problem(P::OtherFile)
        << "/saves/game.zst is no longer the file that was loaded: another file now stands in "
           "its place (perhaps the game saved by replacing it).";
}

void TestOutcome::sentence()
{
    QFETCH(Outcome, outcome);
    QFETCH(QString, expected);
#ifdef _WIN32
    // A message shows the path with the system's own separators.
    expected.replace(QStringLiteral("/saves/game.zst"), QStringLiteral("\\saves\\game.zst"));
#endif
    QCOMPARE(outcome.message(), expected);
}

void TestOutcome::nothingToSay()
{
    QVERIFY(Outcome(Outcome::Action::Save, QStringLiteral("a")).message().isEmpty());
    QVERIFY(Outcome(Outcome::Action::Load, QString())
                .problem(Outcome::Problem::NoFile)
                .message()
                .isEmpty());
}

// After a load of a file that has a VirtualStore copy: both files, when
// each was last written, and what loading the copy does.
void TestOutcome::virtualStoreNotice()
{
    Outcome loaded(
        Outcome::Action::Load, QStringLiteral("C:/Program Files (x86)/Tillvane/game.zst"));
    QCOMPARE(loaded.notice(), QString());
    loaded.virtualStoreCopy(virtualCopy());
    QCOMPARE(loaded.notice(),
        QStringLiteral("Windows keeps another copy of this file for older programs, and older "
                       "games read and write that copy instead of the file itself.\n\n"
                       "Loaded: C:\\Program Files (x86)\\Tillvane\\game.zst\n"
                       "(last written 2026-11-30 09:05:00)\n\n"
                       "The copy: C:\\Users\\Ann\\AppData\\Local\\VirtualStore\\Program Files "
                       "(x86)\\Tillvane\\game.zst\n(last written 2026-12-02 20:15:00)\n\n"
                       "If the game is an older one, load the copy: that edits what the game "
                       "sees."));
    // Nothing to say after a load that failed.
    loaded.problem(Outcome::Problem::File).cause({file::Why::System, EACCES});
    QCOMPARE(loaded.notice(), QString());
}

QTEST_GUILESS_MAIN(TestOutcome)
#include "tst_outcome.moc"
