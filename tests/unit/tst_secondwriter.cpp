// Another program at work on the same file at the same moment as the
// editor: a second writer is neither lost nor torn, a byte between two values
// is never written, a held lock is waited for and then named, and a load
// never shows half of another editor's save.

#include "boxes.h"
#include "editorlock.h"
#include "faultseam.h"
#include "filecase.h"
#include "files.h"
#include "headless.h"
#include "outcomefacts.h"
#include "statefile.h"
#include "states.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace tln;
using namespace tln::testing;

class TestSecondWriter : public FileCase {
    Q_OBJECT

private slots:
    void secondWriterIsNeitherLostNorTorn();
    void bytesBetweenValuesAreNeverWritten();
    void heldLocks_data();
    void heldLocks();
    void loadWaitsForASave();
};

// Another program rewrites the whole file in place, again and again, while
// the editor saves again and again. Nothing crashes; when both are done,
// every byte that is no value's is the other program's last, and each value
// is either the other program's or this save's, never a mix.
void TestSecondWriter::secondWriterIsNeitherLostNorTorn()
{
    const QByteArray first = sampleState(KnownStateSize, 0);
    QVERIFY(writeFile(m_path, first));
    std::vector<QByteArray> generations;
    for (int g = 0; g < 8; ++g)
        generations.push_back(sampleState(KnownStateSize, g * 17 + 1));

    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        // Like the game: open the file for writing, cutting it, then 4 KiB
        // at a time, each a write of its own.
        for (int n = 0; !stop || n < 2; ++n) {
            const QByteArray &g = generations[static_cast<std::size_t>(n) % generations.size()];
            QFile f(m_path);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
                continue;
            for (qint64 at = 0; at < g.size(); at += 4096) {
                const qint64 n4k = std::min<qint64>(4096, g.size() - at);
                if (f.write(g.constData() + at, n4k) != n4k)
                    break;
            }
            f.close();
            written = n;
            // The game saves now and then, not without a pause.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    const auto join = qScopeGuard([&] {
        stop = true;
        if (writer.joinable())
            writer.join();
    });

    HeadlessControls controls;
    editForSave(controls);
    // Until both have done enough, or for a few seconds at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int saves = 0;
    int stored = 0;
    while ((saves < 200 || stored < 50 || written < 50)
        && std::chrono::steady_clock::now() < deadline) {
        setBoxTexts(controls, userEdits());
        Outcome outcome;
        QVERIFY_THROWS_NO_EXCEPTION(outcome = SaveState(controls, m_path));
        QVERIFY2(outcome.status() != Outcome::Status::NoFile, qPrintable(outcome.message()));
        QVERIFY2(
            outcome.ok() || outcome.message().contains(shownPath()), qPrintable(outcome.message()));
        ++saves;
        stored += outcome.ok() ? 1 : 0;
        // Leave the other program room to run on a busy machine.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    writer.join();

    const QByteArray last
        = generations[static_cast<std::size_t>(written.load()) % generations.size()];
    const QByteArray actual = readFile(m_path);
    QCOMPARE(actual.size(), last.size());
    // Every byte that is no value's is the other program's.
    QCOMPARE(firstChangeOutsideValues(last, actual), QString());
    for (const KnownSpan &v : KnownSpans) {
        const QByteArray now = actual.mid(v.offset, v.size);
        bool whole = now == last.mid(v.offset, v.size);
        for (const QByteArray &g : generations)
            whole = whole || now == savedEdits(g).mid(v.offset, v.size);
        QVERIFY2(whole, qPrintable(QStringLiteral("value at %1 is torn").arg(v.offset)));
    }
    qInfo("%d saves (%d stored) while the other program wrote the file %d times", saves, stored,
        written.load());
}

// Another program writes a byte between two values again and again while the
// editor saves again and again: a save writes only the values' bytes, so
// none of the other program's writes is lost.
void TestSecondWriter::bytesBetweenValuesAreNeverWritten()
{
    const QByteArray original = sampleState();
    QVERIFY(writeFile(m_path, original));
    constexpr qint64 between = 76573; // after the money, before Wood
    QVERIFY(!isFieldByte(between) && !isMoneyByte(between));

    std::atomic<bool> stop{false};
    std::atomic<int> pokes{0};
    std::atomic<int> lost{0};
    std::thread poker([&] {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            lost = -1;
            return;
        }
        for (char v = 1; !stop; ++v) {
            f.seek(between);
            f.write(&v, 1);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            char now = 0;
            f.seek(between);
            f.read(&now, 1);
            lost += now != v ? 1 : 0;
            ++pokes;
        }
    });
    const auto join = qScopeGuard([&] {
        stop = true;
        if (poker.joinable())
            poker.join();
    });

    // Every save changes the values on both sides of that byte.
    HeadlessControls controls;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int saves = 0;
    while ((saves < 500 || pokes < 500) && std::chrono::steady_clock::now() < deadline) {
        setBoxTexts(controls, userEdits());
        controls.setText(field("txtWood"), QString::number(saves % 999));
        controls.setMaxOutMoney(saves % 2 == 0);
        // When the other program's byte changes while the save reads it
        // back, the save says so; no value of it is ever lost.
        const Outcome saved = SaveState(controls, m_path);
        const Found &found = saved.found();
        QVERIFY2(saved.ok()
                || (saved.problem() == Outcome::Problem::NotAsSaved && found.between
                    && found.waiting.none() && found.others.none()),
            qPrintable(saved.message()));
        // Without money ticked the copies keep what is there: put the old
        // ones back so the next save changes them again.
        if (saves % 2 == 0) {
            QFile f(m_path);
            const qint64 money = KnownMoneyCopies[0];
            QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(money));
            QVERIFY(f.write(original.mid(money, 2 * KnownMoneySize)) == 2 * KnownMoneySize);
        }
        ++saves;
    }
    stop = true;
    poker.join();
    QCOMPARE(lost.load(), 0);
    qInfo("%d saves while the other program wrote the byte between values %d times", saves,
        pokes.load());
}

void TestSecondWriter::heldLocks_data()
{
    // A lock another program holds on the file, and whether a load and a
    // save then go ahead.
    QTest::addColumn<QString>("lock");
    QTest::addColumn<bool>("loads"); // a save never does
    QTest::addColumn<QString>("refusal"); // the save's facts
    // clang-format off
    QTest::newRow("another editor saving") << "editor saving" << false << "File/Locked";
    QTest::newRow("another editor loading") << "editor loading" << true << "File/Locked";
#ifndef _WIN32
    // Linux only: the kinds of lock and the leases of its own calls.
    QTest::newRow("lockf on one byte") << "lockf" << false << "File/Locked";
    QTest::newRow("flock exclusive") << "flock exclusive" << false << "File/Locked";
    QTest::newRow("flock shared") << "flock shared" << true << "File/Locked";
    // A read lease does not stand in a load's way; a save's open for
    // writing would wait for it to be let go, and does not.
    QTest::newRow("read lease never let go") << "lease" << true << "File/Held";
#endif
    // clang-format on
}

// Two copies of the editor never save into one file at once, and a load never
// reads half of a save: while another program holds a lock that conflicts, a
// load or save waits a moment, then says a lock is held and touches nothing.
void TestSecondWriter::heldLocks()
{
    QFETCH(QString, lock);
    QFETCH(bool, loads);
    QFETCH(QString, refusal);

    const QByteArray original = sampleState();
    QVERIFY(writeFile(m_path, original));
    std::optional<EditorLock> editor;
    if (lock.startsWith(u"editor")) {
        editor.emplace(m_path,
            lock == u"editor saving" ? EditorLock::Kind::Exclusive : EditorLock::Kind::Shared);
        QVERIFY(editor->held());
    }
#ifndef _WIN32
    // A classic record lock on the byte of Wood, held by another process (a
    // process's own classic locks go whenever it closes the file anywhere).
    int ready[2] = {-1, -1};
    int done[2] = {-1, -1};
    pid_t child = -1;
    const auto endChild = qScopeGuard([&] {
        for (int fd : {ready[0], ready[1], done[0], done[1]})
            if (fd >= 0)
                ::close(fd);
        if (child > 0)
            ::waitpid(child, nullptr, 0);
    });
    if (lock == u"lockf" || lock.startsWith(u"flock") || lock == u"lease") {
        // A lease is refused on a file open for writing anywhere.
        const int other
            = ::open(QFile::encodeName(m_path).constData(), lock == u"lockf" ? O_RDWR : O_RDONLY);
        QVERIFY(other >= 0);
        QVERIFY(::pipe(ready) == 0 && ::pipe(done) == 0);
        const int kind = lock == u"lockf" ? 0
            : lock == u"flock exclusive"  ? 1
            : lock == u"flock shared"     ? 2
                                          : 3;
        child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(done[1]);
            // Breaking a lease sends its holder SIGIO, which would end it.
            ::signal(SIGIO, SIG_IGN);
            bool held = false;
            switch (kind) {
            case 0:
                held = ::lseek(other, 76575, SEEK_SET) == 76575 && ::lockf(other, F_TLOCK, 1) == 0;
                break;
            case 1:
            case 2:
                held = ::flock(other, (kind == 1 ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
                break;
            default:
                held = ::fcntl(other, F_SETLEASE, F_RDLCK) == 0;
                break;
            }
            char c = held;
            ::write(ready[1], &c, 1);
            ::read(done[0], &c, 1); // until the parent closes its end
            ::_exit(0);
        }
        ::close(other);
        ::close(std::exchange(done[0], -1));
        char locked = 0;
        QVERIFY(::read(ready[0], &locked, 1) == 1 && locked);
    }
#endif

    HeadlessControls controls;
    const Outcome load = LoadState(controls, m_path);
    QCOMPARE(load.ok(), loads);
    if (!loads) {
        QCOMPARE(factsOf(load), QStringLiteral("File/Locked"));
        QCOMPARE(boxTexts(controls), QStringList(qsizetype(FieldCount), QString()));
    }
    editForSave(controls);
    const Outcome save = SaveState(controls, m_path);
    QCOMPARE(factsOf(save), refusal);
    QCOMPARE(readFile(m_path), original);

    // Once the lock is gone, both go ahead.
    if (editor)
        editor->release();
#ifndef _WIN32
    if (child > 0) {
        ::close(std::exchange(done[1], -1));
        ::waitpid(std::exchange(child, -1), nullptr, 0);
    }
#endif
    QVERIFY(LoadState(controls, m_path).ok());
    editForSave(controls);
    QVERIFY(SaveState(controls, m_path).ok());
}

// A load that starts while another copy of the editor is saving waits for
// it and shows the whole save, never half of it.
void TestSecondWriter::loadWaitsForASave()
{
    const QByteArray original = sampleState();
    QVERIFY(writeFile(m_path, original));
    const QByteArray saved = savedEdits(original);

    // The other editor: lock, write the first half of the values, pause,
    // write the rest, unlock.
    std::atomic<bool> halfway{false};
    std::atomic<bool> locked{false};
    std::thread saver([&] {
        EditorLock lock(m_path, EditorLock::Kind::Exclusive);
        locked = lock.held();
        QFile f(m_path);
        if (locked && f.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            const Region &first = SaveRegions[0];
            f.seek(first.offset);
            f.write(saved.constData() + first.offset, first.size);
            halfway = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const Region &second = SaveRegions[1];
            f.seek(second.offset);
            f.write(saved.constData() + second.offset, second.size);
            f.close();
        }
        halfway = true;
    });
    const auto join = qScopeGuard([&] {
        if (saver.joinable())
            saver.join();
    });
    while (!halfway)
        std::this_thread::yield();
    QVERIFY2(locked, "the other editor could not take its lock");

    HeadlessControls controls;
    const Outcome load = LoadState(controls, m_path);
    QVERIFY2(load.ok(), qPrintable(load.message()));
    saver.join();
    HeadlessControls reference;
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("saved.zst")), saved));
    QVERIFY(LoadState(reference, m_dir->filePath(QStringLiteral("saved.zst"))).ok());
    QCOMPARE(boxTexts(controls), boxTexts(reference));
}

QTEST_GUILESS_MAIN(TestSecondWriter)
#include "tst_secondwriter.moc"
