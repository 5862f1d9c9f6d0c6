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

// Bytes that hold value in Wood (76575, a little-endian word) and nothing else.
StateBytes woodAt(int value)
{
    StateBytes b;
    b.set(76575, static_cast<quint8>(value & 0xFF));
    b.set(76576, static_cast<quint8>(value >> 8));
    return b;
}

// Bytes that hold value in Corn Shipped (76637, a little-endian word).
StateBytes cornAt(int value)
{
    StateBytes b;
    b.set(76637, static_cast<quint8>(value & 0xFF));
    b.set(76638, static_cast<quint8>(value >> 8));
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
    // After the writes: what happened to the user's changes first, then the
    // reason, then what the file holds, each value once.
    const auto found = [](ValueSet stored, ValueSet waiting, ValueSet others = {},
                           qint64 sizeNow = 76645, const StateBytes &now = {}) {
        Found f;
        f.stored = stored;
        f.waiting = waiting;
        f.others = others;
        f.sizeBefore = 76645;
        f.identity.size = sizeNow;
        f.now = now;
        return f;
    };
    QTest::newRow("save: write failed, put back and checked")
        << make(A::Save).problem(P::WriteFailed).cause(io).found(found({}, valuesAt({2})))
        << "Could not save /saves/game.zst: input/output error. The file was not changed.";
    QTest::newRow("save: write failed, put back failed, some saved")
        << make(A::Save)
               .problem(P::WriteFailed)
               .cause(full)
               .found(found(valuesAt({1, MoneyValue, MoneyValue + 1}), valuesAt({2})))
        << "Could not save /saves/game.zst: no space left on device.\n"
           "In the file: Current Stamina, Money.\n"
           "Still in their boxes, to save again: Wood.";
    QTest::newRow("save: write failed, another program wrote meanwhile")
        << make(A::Save)
               .problem(P::WriteFailed)
               .cause(io)
               .found(found({}, valuesAt({2}), valuesAt({10}), 76645, cornAt(4321)))
        << "Could not save /saves/game.zst: input/output error. Another program changed it "
           "meanwhile.\n"
           "Still in their boxes, to save again: Wood.\n"
           "Also changed in the file: Corn Shipped 4,321.";
    Found unread;
    unread.unread = true;
    unread.unchecked = valuesAt({2, 13});
    QTest::newRow("save: write failed, not read back")
        << make(A::Save).problem(P::WriteFailed).cause(io).found(unread)
        << "Could not save /saves/game.zst: input/output error. It could not be read back "
           "either, so these may be half-saved: Wood, Potatoes Shipped.";
    Found unreadUntouched;
    unreadUntouched.unread = true;
    QTest::newRow("save: write failed before a byte went in, not read back")
        << make(A::Save).problem(P::WriteFailed).cause(io).found(unreadUntouched)
        << "Could not save /saves/game.zst: input/output error. It could not be read back "
           "either, to check it.";
    QTest::newRow("save: flush failed, put back failed, every edit in the file")
        << make(A::Save).problem(P::WriteFailed).cause(io).found(found(valuesAt({2, 13}), {}))
        << "Could not save /saves/game.zst: input/output error.\n"
           "In the file: Wood, Potatoes Shipped.";
    Found cutWhileFailing = found({}, valuesAt({2}), {}, 40000);
    cutWhileFailing.tooShort = true;
    QTest::newRow("save: write failed, the file cut meanwhile")
        << make(A::Save).problem(P::WriteFailed).cause(io).found(cutWhileFailing)
        << "Could not save /saves/game.zst: input/output error. Also, another program cut it "
           "short while it was being saved, to 40,000 bytes, too short for a save state. Your "
           "changes are still in their boxes.";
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
    QTest::newRow("save: written, not read back")
        << make(A::Save).problem(P::NotReadBack).cause(io).found(unread)
        << "Wrote Wood, Potatoes Shipped into /saves/game.zst, but could not read it back to "
           "check: input/output error.";
    QTest::newRow("question: values changed")
        << make(A::Save).problem(P::ValuesChanged).values(valuesAt({3, 10}))
        << "/saves/game.zst has changed since it was loaded: another program, perhaps the game, "
           "has changed these values in it: Food, Corn Shipped.";
    QTest::newRow("save: cut short since the load")
        << make(A::Save).problem(P::TooShort).size(40000, 76645)
        << "Could not save /saves/game.zst: another program cut it short since it was loaded. It "
           "is now 40,000 bytes long (it was 76,645), too short for a save state. The file was "
           "not changed.";
    Found cut = found({}, valuesAt({13}), {}, 40000);
    cut.tooShort = true;
    QTest::newRow("save: cut short during the save")
        << make(A::Save).problem(P::NotAsSaved).found(cut)
        << "Could not save /saves/game.zst: another program cut it short while it was being "
           "saved, to 40,000 bytes, too short for a save state. Your changes are still in their "
           "boxes.";
    QTest::newRow("save: all saved, the file cut meanwhile")
        << make(A::Save).problem(P::NotAsSaved).found(found(valuesAt({2, 13}), {}, {}, 100000))
        << "Your changes are saved in /saves/game.zst, but another program changed it while it "
           "was being saved.\n"
           "The file is now 100,000 bytes long (it was 76,645).";
    QTest::newRow("save: a value written after the flush")
        << make(A::Save)
               .problem(P::NotAsSaved)
               .found(found(valuesAt({10}), {}, valuesAt({2}), 76645, woodAt(77)))
        << "Your changes are saved in /saves/game.zst, but another program changed it while it "
           "was being saved.\n"
           "Also changed in the file: Wood 77.";
    QTest::newRow("save: an edit written over")
        << make(A::Save).problem(P::NotAsSaved).found(found(valuesAt({10}), valuesAt({2})))
        << "Only some of your changes are saved in /saves/game.zst: another program changed it "
           "while it was being saved.\n"
           "In the file: Corn Shipped.\n"
           "Still in their boxes, to save again: Wood.";
    QTest::newRow("save: nothing to save, money changed meanwhile")
        << make(A::Save)
               .problem(P::NotAsSaved)
               .found(found({}, {}, valuesAt({MoneyValue, MoneyValue + 1}), 76645, moneyAt(123456)))
        << "Nothing needed saving in /saves/game.zst, but another program changed it while it "
           "was being saved.\n"
           "Also changed in the file: Money 123,456.";
    Found between = found({}, {});
    between.between = true;
    QTest::newRow("save: nothing to save, other bytes changed meanwhile")
        << make(A::Save).problem(P::NotAsSaved).found(between)
        << "Nothing needed saving in /saves/game.zst, but another program changed it while it "
           "was being saved.";
    QTest::newRow("save: moved or deleted after the writes")
        << make(A::Save).problem(P::GoneAfterWrite).cause({file::Why::Gone, 0})
        << "Could not save /saves/game.zst: another program moved or deleted it while it was "
           "being saved. Your changes went into that file, which is no longer at this path.";
    QTest::newRow("save: replaced after the writes")
        << make(A::Save).problem(P::GoneAfterWrite).cause({file::Why::Replaced, 0})
        << "Could not save /saves/game.zst: another program put another file in its place while "
           "it was being saved. Your changes went into the file that was there before; save "
           "again to write them into the one there now.";
    QTest::newRow("save: gone, nothing to write")
        << make(A::Save).problem(P::File).cause({file::Why::Gone, 0})
        << "Could not save /saves/game.zst: another program moved or deleted it while it was "
           "being saved, so nothing was written.";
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
    QTest::newRow("load: an xz file")
        << make(A::Load).problem(P::Compressed).compression(Compression::Xz)
        << "/saves/game.zst is an xz-compressed file, not a save state the editor can change.";
    QTest::newRow("load: an LZ4 file")
        << make(A::Load).problem(P::Compressed).compression(Compression::Lz4)
        << "/saves/game.zst is an LZ4-compressed file, not a save state the editor can change.";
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
