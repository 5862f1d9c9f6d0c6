// A save writes into the file itself: the file keeps who it is (inode,
// links, owner, mode, extended attributes), other programs that write it at
// the same moment are neither lost nor torn, and a file that changed since it
// was loaded is not saved over without asking.

#include "faultseam.h"
#include "fixtures.h"
#include "headless.h"
#include "statefile.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace tln;
using namespace tln::testing;

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

bool cutTo(const QString &path, qint64 size)
{
    return ::truncate(encoded(path).constData(), static_cast<off_t>(size)) == 0;
}

// A file put in the path's place, as a program that saves by rename does.
bool replaceWith(const QString &path, const QByteArray &bytes)
{
    const QString temp = path + QStringLiteral(".new");
    return writeFile(temp, bytes)
        && ::rename(encoded(temp).constData(), encoded(path).constData()) == 0;
}

bool replaceWithFifo(const QString &path)
{
    return QFile::remove(path) && ::mkfifo(encoded(path).constData(), 0644) == 0;
}

// What a save of userEdits() with money checked makes of a state's bytes.
QByteArray savedFrom(QByteArray state)
{
    SaveInput input;
    const QStringList texts = userEdits();
    for (std::size_t i = 0; i < FieldCount; ++i)
        input.texts[i] = texts[static_cast<qsizetype>(i)];
    input.maxOutMoney = true;
    ApplySave(input, state);
    return state;
}

void editForSave(HeadlessControls &controls)
{
    setBoxTexts(controls, userEdits());
    controls.setMaxOutMoney(true);
}

// A POSIX access ACL granting one more user read and write, as the kernel
// stores it in system.posix_acl_access.
QByteArray aclGranting(quint32 uid)
{
    QByteArray acl;
    const auto put32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            acl += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const auto entry = [&](quint16 tag, quint16 perm, quint32 id) {
        acl += static_cast<char>(tag & 0xFF);
        acl += static_cast<char>(tag >> 8);
        acl += static_cast<char>(perm & 0xFF);
        acl += static_cast<char>(perm >> 8);
        put32(id);
    };
    put32(2); // version
    entry(0x01, 6, 0xFFFFFFFF); // owner rw
    entry(0x02, 6, uid); // the named user rw
    entry(0x04, 4, 0xFFFFFFFF); // group r
    entry(0x10, 6, 0xFFFFFFFF); // mask rw
    entry(0x20, 0, 0xFFFFFFFF); // others nothing
    return acl;
}

QByteArray xattrOf(const QString &path, const char *name)
{
    QByteArray value(256, '\0');
    const ssize_t n = ::getxattr(encoded(path).constData(), name, value.data(), value.size());
    return n < 0 ? QByteArray() : value.left(n);
}

long peakKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

class TestSaveInPlace : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keepsIdentity_data();
    void keepsIdentity();
    void changedSinceLoaded_data();
    void changedSinceLoaded();
    void ownSaveIsNoChange();
    void raceBetweenSteps_data();
    void raceBetweenSteps();
    void secondWriterIsNeitherLostNorTorn();
    void anotherEditorSaving();
    void sparseFileStaysSparse();

private:
    QString m_path;
    std::optional<QTemporaryDir> m_dir;
};

void TestSaveInPlace::init()
{
    failFileOperation(0);
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("game.zst"));
}

void TestSaveInPlace::cleanup()
{
    actAtFileStep({});
    failFileOperation(0);
    ::chmod(encoded(m_dir->path()).constData(), 0700);
    m_dir.reset();
}

void TestSaveInPlace::keepsIdentity_data()
{
    QTest::addColumn<QString>("kind");
    // clang-format off
    QTest::newRow("inode and hard link") << "hard link";
    QTest::newRow("owner and group") << "owner";
    QTest::newRow("setgid bit") << "setgid";
    QTest::newRow("sticky bit") << "sticky";
    QTest::newRow("user extended attribute") << "xattr";
    QTest::newRow("ACL entry") << "acl";
    QTest::newRow("writable file in a read-only folder") << "read-only folder";
    // clang-format on
}

// Whatever the file carries besides its bytes is the same after a save,
// because the save writes into the file itself.
void TestSaveInPlace::keepsIdentity()
{
    QFETCH(QString, kind);
    const QByteArray original = sampleState();
    QVERIFY(writeFile(m_path, original));
    const QString link = m_dir->filePath(QStringLiteral("hard.zst"));

    if (kind == u"hard link") {
        QVERIFY(::link(encoded(m_path).constData(), encoded(link).constData()) == 0);
    } else if (kind == u"owner") {
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QVERIFY(::chown(encoded(m_path).constData(), 12345, 23456) == 0);
    } else if (kind == u"setgid") {
        QVERIFY(::chmod(encoded(m_path).constData(), 02660) == 0);
    } else if (kind == u"sticky") {
        QVERIFY(::chmod(encoded(m_path).constData(), 01640) == 0);
    } else if (kind == u"xattr") {
        if (::setxattr(encoded(m_path).constData(), "user.tln.test", "kept", 4, 0) != 0)
            QSKIP(qPrintable(QStringLiteral("no user extended attributes here: ")
                + QString::fromLocal8Bit(std::strerror(errno))));
    } else if (kind == u"acl") {
        const QByteArray acl = aclGranting(12345);
        if (::setxattr(encoded(m_path).constData(), "system.posix_acl_access", acl.constData(),
                static_cast<size_t>(acl.size()), 0)
            != 0)
            QSKIP(qPrintable(QStringLiteral("no POSIX ACLs here: ")
                + QString::fromLocal8Bit(std::strerror(errno))));
    } else if (kind == u"read-only folder") {
        QVERIFY(::chmod(encoded(m_dir->path()).constData(), 0555) == 0);
    }
    const struct stat before = statOf(m_path);
    const QByteArray userAttr = xattrOf(m_path, "user.tln.test");
    const QByteArray aclAttr = xattrOf(m_path, "system.posix_acl_access");
    const QStringList entries = folderEntries(m_dir->path());

    HeadlessControls controls;
    editForSave(controls);
    const Outcome outcome = SaveState(controls, m_path);
    QVERIFY2(outcome.ok(), qPrintable(outcome.message()));

    const QByteArray expected = savedFrom(original);
    const QByteArray actual = readFile(m_path);
    QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
    const struct stat after = statOf(m_path);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_dev, before.st_dev);
    QCOMPARE(after.st_nlink, before.st_nlink);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(xattrOf(m_path, "user.tln.test"), userAttr);
    QCOMPARE(xattrOf(m_path, "system.posix_acl_access"), aclAttr);
    QCOMPARE(folderEntries(m_dir->path()), entries);
    if (kind == u"hard link")
        QCOMPARE(readFile(link), expected);
}

void TestSaveInPlace::changedSinceLoaded_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("changed");
    // clang-format off
    QTest::newRow("nothing") << "nothing" << false;
    QTest::newRow("the game stored a value") << "value" << true;
    QTest::newRow("a byte outside the fields") << "elsewhere" << true;
    QTest::newRow("written with the same bytes") << "touched" << true;
    QTest::newRow("longer") << "longer" << true;
    QTest::newRow("replaced by another file") << "replaced" << true;
    // clang-format on
}

// A save compares the file with what was loaded: when another program wrote
// it since, nothing is written and the outcome says so; saving over it anyway
// then stores the edits into the file as it is now.
void TestSaveInPlace::changedSinceLoaded()
{
    QFETCH(QString, change);
    QFETCH(bool, changed);
    const QByteArray original = sampleState();
    QVERIFY(writeFile(m_path, original));
    HeadlessControls controls;
    Baseline loaded;
    QVERIFY(LoadState(controls, m_path, &loaded).ok());

    QByteArray theirs = original;
    const Field &corn = FieldMap[10];
    if (change == u"value") {
        setField(theirs, corn, 1);
    } else if (change == u"elsewhere") {
        theirs[100] = static_cast<char>(~theirs[100]);
    } else if (change == u"longer") {
        theirs += QByteArray(10, 'x');
    }
    // Make sure a new write shows in the time stamp, however coarse.
    if (change != u"nothing")
        QTest::qWait(20);
    if (change == u"replaced")
        QVERIFY(replaceWith(m_path, theirs));
    else if (change != u"nothing")
        QVERIFY(rewriteInPlace(m_path, theirs));

    editForSave(controls);
    const QStringList edits = boxTexts(controls);
    const Outcome refused = SaveState(controls, m_path, &loaded);
    if (!changed) {
        QVERIFY2(refused.ok(), qPrintable(refused.message()));
        QCOMPARE(readFile(m_path), savedFrom(original));
        return;
    }
    QCOMPARE(refused.status(), Outcome::Status::Changed);
    QVERIFY2(refused.message().contains(m_path), qPrintable(refused.message()));
    QVERIFY2(refused.message().contains(QStringLiteral("changed since it was loaded")),
        qPrintable(refused.message()));
    QCOMPARE(readFile(m_path), theirs);
    QCOMPARE(boxTexts(controls), edits);

    const Outcome overwritten = SaveState(controls, m_path, &loaded, IfChanged::Overwrite);
    QVERIFY2(overwritten.ok(), qPrintable(overwritten.message()));
    const QByteArray actual = readFile(m_path);
    const QByteArray expected = savedFrom(theirs);
    QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
    // The baseline is now the saved file: the next save asks nothing.
    QVERIFY(SaveState(controls, m_path, &loaded).ok());
}

// The editor's own save, and a save that failed and put the old bytes back,
// change the file's time stamp but are no change by another program.
void TestSaveInPlace::ownSaveIsNoChange()
{
    QVERIFY(writeFile(m_path, sampleState()));
    HeadlessControls controls;
    Baseline baseline;
    QVERIFY(LoadState(controls, m_path, &baseline).ok());
    const Baseline loaded = baseline;

    for (const QString &wood : {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7")}) {
        controls.setText(FieldMap[2], wood);
        QTest::qWait(5);
        const Outcome saved = SaveState(controls, m_path, &baseline);
        QVERIFY2(saved.ok(), qPrintable(saved.message()));
        QCOMPARE(controls.text(FieldMap[2]), wood);
    }
    QVERIFY(baseline != loaded);
    Baseline reloaded;
    QVERIFY(LoadState(controls, m_path, &reloaded).ok());
    QVERIFY(reloaded == baseline);

    // A failed flush: the bytes are written and put back.
    controls.setText(FieldMap[2], QStringLiteral("8"));
    bool flushed = false;
    actAtFileStep([&](std::string_view step, int) {
        if (step != "flush" || flushed)
            return true;
        flushed = true;
        return false;
    });
    const Outcome failed = SaveState(controls, m_path, &baseline);
    actAtFileStep({});
    QVERIFY(failed.failed());
    QVERIFY2(
        failed.message().contains(QStringLiteral("not changed")), qPrintable(failed.message()));
    const Outcome saved = SaveState(controls, m_path, &baseline);
    QVERIFY2(saved.ok(), qPrintable(saved.message()));
    QCOMPARE(fieldValue(readFile(m_path), FieldMap[2]), 8u);
}

void TestSaveInPlace::raceBetweenSteps_data()
{
    // What another program does, and at which step of the save (the name of
    // the step and its count); "loaded" is between the load and the save.
    QTest::addColumn<QString>("act");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("reason"); // in the message; empty: it saves

    // clang-format off
    QTest::addRow("shrinks after the load") << "shrink" << "loaded" << "76,645";
    QTest::addRow("grows after the load") << "grow" << "loaded" << "changed since it was loaded";
    QTest::addRow("replaced after the load") << "replace" << "loaded" << "changed since it was loaded";
    QTest::addRow("becomes a FIFO after the load") << "fifo" << "loaded" << "not a regular file";
    // clang-format on
    const QStringList steps{
        "open 1", "lock 1", "check 1", "read 1", "read 2", "check 2", "write 1", "write 2"};
    for (const QString &at : steps) {
        // A file cut short is refused before anything is written there.
        QTest::addRow("shrinks, %s", qPrintable(at))
            << "shrink" << at << "cut the file short|ended early|76,645";
        QTest::addRow("grows, %s", qPrintable(at)) << "grow" << at << "";
        // The path then names a new file: the save notices before it
        // writes, or, in the last moment, right after.
        // Before the open, the save simply opens what is there.
        const bool beforeOpen = at == u"open 1";
        QTest::addRow("replaced, %s", qPrintable(at))
            << "replace" << at << (beforeOpen ? "" : "replaced");
        QTest::addRow("becomes a FIFO, %s", qPrintable(at))
            << "fifo" << at << (beforeOpen ? "not a regular file" : "replaced");
    }
}

// Another program changes the file between two steps of a save: a clear
// refusal or a correct save, never a crash and never a size that the save
// made. The save runs without a baseline (as the core allows), so that the
// checks on the opened file are seen at work; with one, a change before the
// open is caught as a change since loading.
void TestSaveInPlace::raceBetweenSteps()
{
    QFETCH(QString, act);
    QFETCH(QString, at);
    QFETCH(QString, reason);

    const QByteArray original = sampleState();
    QVERIFY(writeFile(m_path, original));
    HeadlessControls controls;
    Baseline loaded;
    QVERIFY(LoadState(controls, m_path, &loaded).ok());
    editForSave(controls);

    QByteArray theirs = original; // what the other program leaves at the path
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
            theirs = sampleState(MinimumStateSize, 5);
            return replaceWith(m_path, theirs);
        }
        theirs.clear();
        return replaceWithFifo(m_path);
    };

    bool acted = false;
    if (at == u"loaded") {
        QVERIFY(actNow());
        acted = true;
    }
    QMap<QString, int> seen;
    actAtFileStep([&](std::string_view step, int) {
        const QString name = QString::fromLatin1(step);
        if (!acted && name + u' ' + QString::number(++seen[name]) == at) {
            acted = true;
            if (!actNow())
                qWarning("the other program could not act");
        }
        return true;
    });
    Outcome outcome = Outcome::done();
    QVERIFY_THROWS_NO_EXCEPTION(
        outcome = SaveState(controls, m_path, at == u"loaded" ? &loaded : nullptr));
    actAtFileStep({});
    QVERIFY2(acted, "the step never came");
    QVERIFY(!controls.busy());

    const QFileInfo now(m_path);
    if (act == u"fifo") {
        QVERIFY(!now.isFile());
    } else {
        QCOMPARE(now.size(), theirs.size());
    }
    if (reason.isEmpty()) {
        QVERIFY2(outcome.ok(), qPrintable(outcome.message()));
        const QByteArray actual = readFile(m_path);
        const QByteArray expected = savedFrom(theirs);
        QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
        return;
    }
    QVERIFY2(!outcome.ok(), qPrintable(at));
    const QString message = outcome.message();
    QVERIFY2(message.contains(m_path), qPrintable(message));
    bool explained = false;
    for (const QString &words : reason.split(u'|'))
        explained = explained || message.contains(words);
    QVERIFY2(explained, qPrintable(message));
    QCOMPARE(boxTexts(controls), userEdits());
    if (act != u"fifo")
        QCOMPARE(readFile(m_path), theirs);
}

// Another program rewrites the whole file in place, again and again, while
// the editor saves again and again. Nothing crashes; when both are done,
// every byte outside the save regions is the other program's last, and each
// region is either the other program's or this save's, never a mix.
void TestSaveInPlace::secondWriterIsNeitherLostNorTorn()
{
    const QByteArray first = sampleState(MinimumStateSize, 0);
    QVERIFY(writeFile(m_path, first));
    std::vector<QByteArray> generations;
    for (int g = 0; g < 8; ++g)
        generations.push_back(sampleState(MinimumStateSize, g * 17 + 1));

    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        // Like the game: open the file for writing, then 4 KiB at a time.
        for (int n = 0; !stop || n < 2; ++n) {
            const QByteArray &g = generations[static_cast<std::size_t>(n) % generations.size()];
            const int fd = ::open(encoded(m_path).constData(), O_WRONLY | O_TRUNC);
            if (fd < 0)
                continue;
            for (qint64 at = 0; at < g.size(); at += 4096) {
                const auto n4k = static_cast<size_t>(std::min<qint64>(4096, g.size() - at));
                if (::pwrite(fd, g.constData() + at, n4k, static_cast<off_t>(at)) < 0)
                    break;
            }
            ::close(fd);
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
        Outcome outcome = Outcome::done();
        QVERIFY_THROWS_NO_EXCEPTION(outcome = SaveState(controls, m_path));
        QVERIFY2(outcome.status() != Outcome::Status::NoFile, qPrintable(outcome.message()));
        QVERIFY2(outcome.ok() || outcome.message().contains(m_path), qPrintable(outcome.message()));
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
    for (qint64 i = 0; i < actual.size(); ++i) {
        if (!inSaveRegion(i, 1) && actual[i] != last[i])
            QFAIL(qPrintable(QStringLiteral("byte %1 is not the other program's").arg(i)));
    }
    for (const Region &r : SaveRegions) {
        const QByteArray now = actual.mid(r.offset, r.size);
        bool whole = now == last.mid(r.offset, r.size);
        for (const QByteArray &g : generations)
            whole = whole || now == savedFrom(g).mid(r.offset, r.size);
        whole = whole || now == savedFrom(first).mid(r.offset, r.size);
        QVERIFY2(whole, qPrintable(QStringLiteral("region at %1 is torn").arg(r.offset)));
    }
    qInfo("%d saves (%d stored) while the other program wrote the file %d times", saves, stored,
        written.load());
}

// Two copies of the editor never save into one file at once: while another
// holds the save lock, a save waits a moment, then says so and writes nothing.
void TestSaveInPlace::anotherEditorSaving()
{
    const QByteArray original = sampleState();
    QVERIFY(writeFile(m_path, original));
    const int other = ::open(encoded(m_path).constData(), O_RDWR);
    QVERIFY(other >= 0);
    const auto closeOther = qScopeGuard([&] { ::close(other); });
    struct flock lock { };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    QVERIFY(::fcntl(other, F_OFD_SETLK, &lock) == 0);

    HeadlessControls controls;
    editForSave(controls);
    const Outcome outcome = SaveState(controls, m_path);
    QVERIFY(outcome.failed());
    QVERIFY2(outcome.message().contains(QStringLiteral("another copy of the editor is saving")),
        qPrintable(outcome.message()));
    QVERIFY2(
        outcome.message().contains(QStringLiteral("not changed")), qPrintable(outcome.message()));
    QCOMPARE(readFile(m_path), original);

    lock.l_type = F_UNLCK;
    QVERIFY(::fcntl(other, F_OFD_SETLK, &lock) == 0);
    QVERIFY(SaveState(controls, m_path).ok());
}

// A save state of several GiB, almost all of it a hole: the save reads and
// writes only its regions, so the file stays sparse, and memory does not grow
// with the file.
void TestSaveInPlace::sparseFileStaysSparse()
{
    constexpr qint64 size = 6LL * 1024 * 1024 * 1024;
    const QByteArray head = sampleState();
    QVERIFY(writeFile(m_path, head));
    if (!cutTo(m_path, size))
        QSKIP("this file system takes no file of 6 GiB");
    const struct stat before = statOf(m_path);
    if (before.st_blocks * 512 > 64 * 1024 * 1024)
        QSKIP("this file system keeps no holes in files");
    const long peakBefore = peakKiB();

    HeadlessControls controls;
    editForSave(controls);
    Baseline baseline;
    QVERIFY(LoadState(controls, m_path, &baseline).ok());
    editForSave(controls);
    const Outcome outcome = SaveState(controls, m_path, &baseline);
    QVERIFY2(outcome.ok(), qPrintable(outcome.message()));

    const struct stat after = statOf(m_path);
    QCOMPARE(after.st_size, before.st_size);
    QVERIFY2(std::abs(after.st_blocks - before.st_blocks) * 512 <= after.st_blksize,
        qPrintable(QStringLiteral("%1 blocks of 512 bytes, %2 before")
                       .arg(after.st_blocks)
                       .arg(before.st_blocks)));
    QFile f(m_path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray actual = f.read(head.size());
    const QByteArray expected = savedFrom(head);
    QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
    // Far less than the file: it was never read into memory.
    QVERIFY2(peakKiB() - peakBefore < 64 * 1024,
        qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(peakKiB() - peakBefore)));
}

QTEST_GUILESS_MAIN(TestSaveInPlace)
#include "tst_saveinplace.moc"
