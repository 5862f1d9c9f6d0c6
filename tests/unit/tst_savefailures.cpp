// A save that cannot be made leaves the file byte for byte as it was and
// says why: paths that name no save state, kinds of file that are refused
// without being opened, and faults injected into each file operation.

#include "badtargets.h"
#include "boxes.h"
#include "faultseam.h"
#include "filecase.h"
#include "files.h"
#include "filestat.h"
#include "headless.h"
#include "outcomefacts.h"
#include "refusalrows.h"
#include "statefile.h"
#include "states.h"

#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tln;
using namespace tln::testing;

class TestSaveFailures : public FileCase {
    Q_OBJECT

private slots:
    void cleanup();

    void refused_data();
    void refused();
    void pipeIsNeverOpened();
    void faultSweep_data();
    void faultSweep();
    void writeBackFails_data();
    void writeBackFails();
    void nothingWrittenNotReadBack();
    void fullDisk();
};

namespace {

#ifdef _WIN32
// QFile::link makes a shortcut (.lnk) on Windows, which the system does not
// follow; tst_windows_files has the Windows rows (hard links, the read-only
// attribute).
constexpr const char *WindowsHasNoSymLinks
    = "QFile::link makes a shortcut on Windows, which the system does not follow";
#endif

int modeOf(const QString &path)
{
    return static_cast<int>(statOf(path).st_mode & 07777);
}

bool setMode(const QString &path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)) == 0;
}

} // namespace

void TestSaveFailures::cleanup()
{
    removeUnnamedFiles(m_dir->path());
    FileCase::cleanup();
}

void TestSaveFailures::refused_data()
{
    addBadTargetRows();
    const auto readOnly = [](const char *name, const char *kind) {
        QTest::newRow(name) << QString::fromLatin1(kind) << int(Outcome::Problem::File)
                            << int(file::Why::ReadOnly) << 0;
    };
    readOnly("read-only 0444", "read-only 0444");
    readOnly("read-only 0400", "read-only 0400");
    readOnly("read-only 0555", "read-only 0555");
    readOnly("link to a read-only file", "link to read-only");
}

// Each refusal: Failed with the file's name and the reason, the file (if any)
// unchanged in bytes and mode, nothing created or left behind, the boxes as
// the user left them, the pointer back to the default.
void TestSaveFailures::refused()
{
    QFETCH(QString, kind);
    QFETCH(int, problem);
    QFETCH(int, why);
    QFETCH(int, errorNumber);

    QString path;
    if (kind.startsWith(u"read-only ")) {
        path = m_path;
        QVERIFY(writeFile(path, sampleState()));
        QVERIFY(setMode(path, kind.mid(10).toInt(nullptr, 8)));
    } else if (kind == u"link to read-only") {
        const QString target = m_dir->filePath(QStringLiteral("target.zst"));
        QVERIFY(writeFile(target, sampleState()));
        QVERIFY(setMode(target, 0444));
        path = m_path;
#ifdef _WIN32
        QSKIP(WindowsHasNoSymLinks);
#endif
        QVERIFY(QFile::link(target, path));
    } else {
        path = badTarget(m_dir->path(), kind);
    }
    if (path.isEmpty())
        QSKIP("this kind of path cannot be made here");

    const QStringList entriesBefore = folderEntries(m_dir->path());
    const bool isFile = QFileInfo(path).isFile();
    const QByteArray bytesBefore = isFile ? readFile(path) : QByteArray();
    const int modeBefore = isFile ? modeOf(QFileInfo(path).canonicalFilePath()) : -1;

    HeadlessControls controls;
    editForSave(controls);
    controls.keepJournal = true;

    Outcome outcome;
    QVERIFY_THROWS_NO_EXCEPTION(outcome = SaveState(controls, path));
    const QString message = outcome.message();
    QVERIFY2(isRefusal(outcome, problem, why, errorNumber), qPrintable(message));
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));

    QCOMPARE(boxTexts(controls), userEdits());
    QCOMPARE(controls.journal, (QStringList{QStringLiteral("busy"), QStringLiteral("idle")}));
    QCOMPARE(folderEntries(m_dir->path()), entriesBefore);
    if (kind == u"missing" || kind == u"dangling link")
        QVERIFY(!QFileInfo::exists(path));
    if (isFile) {
        QCOMPARE(readFile(path), bytesBefore);
        QCOMPARE(modeOf(QFileInfo(path).canonicalFilePath()), modeBefore);
    }
}

// A named pipe with a program waiting to write into it is refused by its
// kind without being opened: the writer goes on waiting.
void TestSaveFailures::pipeIsNeverOpened()
{
#ifdef _WIN32
    QSKIP("Windows has no FIFOs in folders; its pipes (\\\\.\\pipe\\) are refused by name");
#else
    const QString &path = m_path;
    QVERIFY(::mkfifo(encoded(path).constData(), 0644) == 0);
    std::atomic<bool> opened{false};
    std::thread writer([&] {
        const int fd = ::open(encoded(path).constData(), O_WRONLY);
        opened = true;
        if (fd >= 0)
            ::close(fd);
    });
    const auto release = qScopeGuard([&] {
        // Let the writer's open return, so it can end.
        const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK);
        writer.join();
        if (fd >= 0)
            ::close(fd);
    });
    // Give the writer time to reach its open.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    HeadlessControls controls;
    QCOMPARE(factsOf(LoadState(controls, path)), QStringLiteral("File/Fifo"));
    editForSave(controls);
    QCOMPARE(factsOf(SaveState(controls, path)), QStringLiteral("File/Fifo"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QVERIFY2(!opened, "the pipe was opened, which woke its writer");
#endif
}

void TestSaveFailures::faultSweep_data()
{
    QTest::addColumn<bool>("throughLink");
    // clang-format off
    QTest::newRow("plain file") << false;
    QTest::newRow("through a link") << true;
    // clang-format on
}

// Makes each file operation of a save fail in turn, until a save runs with
// no failure. Up to the flush, a failure leaves the file byte for byte as it
// was (what was written is put back) and says so; after it (while reading it
// back), the file holds the complete result and the message does not claim
// otherwise. Never anything in between, nothing left beside the file, the
// same file (inode, mode), and the boxes keep the user's edits either way.
void TestSaveFailures::faultSweep()
{
    QFETCH(bool, throughLink);
#ifdef _WIN32
    if (throughLink)
        QSKIP(WindowsHasNoSymLinks);
#endif

    const QByteArray original = sampleState();
    const QByteArray expected = savedEdits(original);
    QVERIFY(original != expected);
    const QString file = m_path;
    QString path = file;
    if (throughLink) {
        path = m_dir->filePath(QStringLiteral("link.zst"));
        QVERIFY(QFile::link(file, path));
    }
    QVERIFY(writeFile(file, original));
    const QStringList entries = folderEntries(m_dir->path());
    QVERIFY(setMode(file, 0640));
    const int mode = modeOf(file); // on Windows, what its attribute reads back as
    const ino_t inode = statOf(file).st_ino;

    int before = 0;
    int after = 0;
    for (int n = 1;; ++n) {
        QVERIFY2(n < 1000, "the fault never stopped firing");
        QVERIFY(rewriteInPlace(file, original));
        HeadlessControls controls;
        editForSave(controls);

        failFileOperation(n);
        Outcome outcome;
        QVERIFY_THROWS_NO_EXCEPTION(outcome = SaveState(controls, path));
        const bool fired = fileFaultFired();
        failFileOperation(0);

        const QByteArray actual = readFile(file);
        const QString where = QStringLiteral("failing operation %1").arg(n);
        QVERIFY2(!controls.busy(), qPrintable(where));
        QCOMPARE(folderEntries(m_dir->path()), entries);
        QVERIFY2(QFileInfo(path).isSymLink() == throughLink, qPrintable(where));
        QCOMPARE(modeOf(file), mode);
        QCOMPARE(statOf(file).st_ino, inode);

        if (!fired) {
            QVERIFY2(outcome.ok(), qPrintable(outcome.message()));
            QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
            break;
        }
        QVERIFY2(outcome.failed(), qPrintable(where));
        const QString message = outcome.message();
        QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("input/output error")), qPrintable(message));
        if (actual == original) {
            ++before;
            QVERIFY2(message.contains(QStringLiteral("The file was not changed.")),
                qPrintable(where + u' ' + message));
        } else if (actual == expected) {
            ++after;
            QVERIFY2(message.startsWith(QStringLiteral("Wrote ")), qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("could not read it back to check")),
                qPrintable(message));
            QVERIFY2(!message.contains(QStringLiteral("not changed")), qPrintable(message));
        } else {
            QFAIL(qPrintable(where + QStringLiteral(" left a partly written file: ")
                + differences(actual, expected)));
        }
        QVERIFY2(boxTexts(controls) == userEdits(), qPrintable(where));
    }
    // The sweep walked both sides of the flush.
    QVERIFY(before > 0);
    QVERIFY(after > 0);
}

void TestSaveFailures::writeBackFails_data()
{
    // A save of these edits into sampleState() changes seven runs of values,
    // written in file order (writes 1 to 7): Current Stamina; the two money
    // copies; Wood; Food; the five loves; Happiness; the four crops (Max
    // Stamina stays 200). Then flush 1. Putting back rewrites the runs that
    // were reached, in order, then flush 2. Reading back reads the head and
    // the two stretches (reads 4 to 6).
    QTest::addColumn<QStringList>("failing"); // steps by name and count
    QTest::addColumn<bool>("poke"); // another program writes Current Stamina at the first failure
    QTest::addColumn<QStringList>("stored"); // of the edits, those the file holds ("?": unknown)
    QTest::addColumn<int>("writes"); // write steps the save took in all

    const QStringList rest{"Wood", "Food", "Maria Love", "Ann Love", "Nina Love", "Ellen Love",
        "Eva Love", "Happiness", "Corn Shipped", "Tomatoes Shipped", "Turnips Shipped",
        "Potatoes Shipped", "Money", "Money"};
    // clang-format off
    QTest::newRow("first write: nothing reached, nothing to put back")
        << QStringList{"write 1"} << false << QStringList{} << 1;
    QTest::newRow("third write, then the first undo")
        << QStringList{"write 3", "write 4"} << false
        << QStringList{"Current Stamina", "Money", "Money"} << 4;
    QTest::newRow("third write, then the second undo")
        << QStringList{"write 3", "write 5"} << false << QStringList{"Money", "Money"} << 5;
    QTest::newRow("flush, then the undo's flush: the bytes are back")
        << QStringList{"flush 1", "flush 2"} << false << QStringList{} << 14;
    QTest::newRow("flush, then the second undo write")
        << QStringList{"flush 1", "write 9"} << false << rest << 9;
    QTest::newRow("flush, then the last undo write")
        << QStringList{"flush 1", "write 14"} << false
        << QStringList{"Corn Shipped", "Tomatoes Shipped", "Turnips Shipped", "Potatoes Shipped"} << 14;
    QTest::newRow("another program wrote an edited value meanwhile")
        << QStringList{"write 3", "write 4"} << true << QStringList{"Money", "Money"} << 4;
    QTest::newRow("reading it again fails too")
        << QStringList{"write 3", "write 4", "read 4"} << false
        << QStringList{"?", "Current Stamina", "Money", "Money"} << 4;
    // clang-format on
}

// When a write fails after another reached the file, the old bytes are put
// back; when that fails too, the file is read again and the outcome names
// exactly the edits the file holds, and those still waiting in their boxes.
// Only when that read fails too does it say "may be". Each value is whole,
// and every byte between values is as it was.
void TestSaveFailures::writeBackFails()
{
    QFETCH(QStringList, failing);
    QFETCH(bool, poke);
    QFETCH(QStringList, stored);
    QFETCH(int, writes);

    const QByteArray original = sampleState();
    const QByteArray expected = savedEdits(original);
    const QString &path = m_path;
    QVERIFY(writeFile(path, original));
    const Field &current = field("txtCStam");
    constexpr quint8 poked = 0x55;

    HeadlessControls controls;
    editForSave(controls);
    QMap<QString, int> seen;
    QStringList failed;
    actAtFileStep([&](std::string_view step, int) {
        const QString name = QString::fromLatin1(step);
        const QString counted = name + u' ' + QString::number(++seen[name]);
        if (!failing.contains(counted))
            return true;
        if (poke && failed.isEmpty()) {
            QByteArray theirs = readFile(path);
            setField(theirs, current, poked);
            rewriteInPlace(path, theirs);
        }
        failed << counted;
        return false;
    });
    const Outcome outcome = SaveState(controls, path);
    actAtFileStep({});
    QCOMPARE(failed, failing);
    QCOMPARE(seen.value(QStringLiteral("write")), writes);

    QCOMPARE(factsOf(outcome), QStringLiteral("WriteFailed/System"));
    QCOMPARE(outcome.cause().errorNumber, EIO);
    const Found &found = outcome.found();
    const bool unknown = stored.value(0) == u"?";
    QCOMPARE(found.unread, unknown);
    QCOMPARE(
        valueLabels(unknown ? found.unchecked : found.stored), unknown ? stored.mid(1) : stored);
    QVERIFY(found.others.none());
    const QString message = outcome.message();
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    QCOMPARE(message.contains(u"The file was not changed."), !unknown && stored.isEmpty());

    // Each value is as it was or as saved (or as the other program put it);
    // the bytes between them are as they were.
    const QByteArray actual = readFile(path);
    QCOMPARE(actual.size(), original.size());
    QCOMPARE(firstChangeOutsideValues(original, actual), QString());
    for (const KnownSpan &v : KnownSpans) {
        const QByteArray now = actual.mid(v.offset, v.size);
        const bool whole = now == original.mid(v.offset, v.size)
            || now == expected.mid(v.offset, v.size) || (poke && v.offset == known(current).offset);
        QVERIFY2(whole, qPrintable(QStringLiteral("value at %1 is torn").arg(v.offset)));
    }
    // The edits the file does not hold wait in their boxes; those it holds
    // show as stored.
    QStringList boxes = userEdits();
    for (const Field &f : FieldMap) {
        const QString label = QString::fromLatin1(f.label).chopped(1);
        if (!unknown && stored.contains(label))
            boxes[positionOf(f)] = QString::number(fieldValue(actual, f));
    }
    QCOMPARE(boxTexts(controls), boxes);

    // The editor's own failed save is never taken for another program's
    // change: the next save asks nothing, unless another program did change
    // an edited value, which it then asks about.
    QVERIFY(outcome.baseline());
    const Outcome next = SaveState(controls, path, &*outcome.baseline());
    if (poke) {
        QCOMPARE(factsOf(next), QStringLiteral("Changed/ValuesChanged"));
        QCOMPARE(valueLabels(next.values()), QStringList{"Current Stamina"});
        return;
    }
    QVERIFY2(next.ok(), qPrintable(next.message()));
    QCOMPARE(readFile(path), expected);
}

// A save with nothing to write that cannot read the file back says so, and
// never that it wrote anything.
void TestSaveFailures::nothingWrittenNotReadBack()
{
    const QByteArray original = sampleState();
    QVERIFY(writeFile(m_path, original));
    HeadlessControls controls;
    QVERIFY(LoadState(controls, m_path).ok());
    QMap<QString, int> seen;
    actAtFileStep([&](std::string_view step, int) {
        const QString name = QString::fromLatin1(step);
        return name + u' ' + QString::number(++seen[name]) != u"read 4";
    });
    const Outcome outcome = SaveState(controls, m_path);
    actAtFileStep({});
    QCOMPARE(seen.value(QStringLiteral("write")), 0);
    QCOMPARE(factsOf(outcome), QStringLiteral("File/System"));
    QCOMPARE(outcome.message(),
        QStringLiteral("Could not save %1: input/output error. The file was not changed.")
            .arg(shownPath()));
    QCOMPARE(readFile(m_path), original);
}

// A real full disk does not stop a save: it writes into the bytes the file
// already has and needs no new space. On Linux the test mounts a tmpfs of
// 128 KiB itself; a Windows program cannot, so under Wine it takes the folder
// that scripts/windows-test mounted so (TLN_SMALL_DISK, as a Windows path).
void TestSaveFailures::fullDisk()
{
#ifdef _WIN32
    const QString mountPoint = qEnvironmentVariable("TLN_SMALL_DISK");
    if (mountPoint.isEmpty())
        QSKIP("needs a small file system mounted for it from the Linux side (scripts/windows-test "
              "mounts one in TLN_SMALL_DISK when run as root)");
    // The folder outlives this test: leave it empty.
    const auto empty = qScopeGuard([&] {
        for (const QString &entry : folderEntries(mountPoint))
            QFile::remove(mountPoint + u'/' + entry);
    });
#else
    if (::geteuid() != 0)
        QSKIP("mounting a small file system needs root");
    const QString mountPoint = m_dir->filePath(QStringLiteral("small"));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("small")));

    QProcess mount;
    mount.start(QStringLiteral("mount"),
        {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
            QStringLiteral("size=128k"), QStringLiteral("tmpfs"), mountPoint});
    if (!mount.waitForFinished(30'000) || mount.exitStatus() != QProcess::NormalExit
        || mount.exitCode() != 0) {
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ")
            + QString::fromLocal8Bit(mount.readAllStandardError()).trimmed()));
    }
    const auto unmount
        = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mountPoint}); });
#endif
    QCOMPARE(folderEntries(mountPoint), QStringList());

    const QString path = mountPoint + QStringLiteral("/game.zst");
    const QByteArray original = sampleState();
    QVERIFY(writeFile(path, original));
    // Fill every block that is left.
    {
        QFile filler(mountPoint + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) { }
        // The disk is full: not one more byte goes in.
        QCOMPARE(filler.write("f", 1), qint64(-1));
    }

    HeadlessControls controls;
    editForSave(controls);
    Outcome outcome;
    QVERIFY_THROWS_NO_EXCEPTION(outcome = SaveState(controls, path));
    QVERIFY2(outcome.ok(), qPrintable(outcome.message()));
    const QByteArray expected = savedEdits(original);
    const QByteArray actual = readFile(path);
    QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
    QCOMPARE(folderEntries(mountPoint),
        (QStringList{QStringLiteral("filler"), QStringLiteral("game.zst")}));
    QVERIFY(!controls.busy());
}

QTEST_GUILESS_MAIN(TestSaveFailures)
#include "tst_savefailures.moc"
