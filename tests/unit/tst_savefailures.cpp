// A save that cannot be made leaves the file byte for byte as it was and
// says why; one that can keeps the file what it was (a link stays a link,
// its permissions stay). Faults are injected into each file operation.

#include "faultseam.h"
#include "fixtures.h"
#include "headless.h"
#include "statefile.h"

#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace tln;
using namespace tln::testing;

class TestSaveFailures : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refused_data();
    void refused();
    void linkIsWrittenThrough_data();
    void linkIsWrittenThrough();
    void keepsPermissions_data();
    void keepsPermissions();
    void faultSweep_data();
    void faultSweep();
    void writeBackFails_data();
    void writeBackFails();
    void fullDisk();

private:
    std::optional<QTemporaryDir> m_dir;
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

void TestSaveFailures::init()
{
    failFileOperation(0);
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
}

void TestSaveFailures::cleanup()
{
    failFileOperation(0);
    removeUnnamedFiles(m_dir->path());
    // Read-only leftovers must not keep the folder from being removed.
    for (const QString &entry : folderEntries(m_dir->path()))
        setMode(m_dir->filePath(entry), 0700);
    m_dir.reset();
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
        path = m_dir->filePath(QStringLiteral("game.zst"));
        QVERIFY(writeFile(path, sampleState()));
        QVERIFY(setMode(path, kind.mid(10).toInt(nullptr, 8)));
    } else if (kind == u"link to read-only") {
#ifdef _WIN32
        QSKIP(WindowsHasNoSymLinks);
#endif
        const QString target = m_dir->filePath(QStringLiteral("target.zst"));
        QVERIFY(writeFile(target, sampleState()));
        QVERIFY(setMode(target, 0444));
        path = m_dir->filePath(QStringLiteral("game.zst"));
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
    setBoxTexts(controls, userEdits());
    controls.setMaxOutMoney(true);
    controls.keepJournal = true;

    Outcome outcome;
    QVERIFY_THROWS_NO_EXCEPTION(outcome = SaveState(controls, path));
    const QString message = outcome.message();
    QVERIFY2(isRefusal(outcome, problem, why, errorNumber), qPrintable(message));
    QCOMPARE(outcome.holds(), Outcome::Holds::AsItWas);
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

void TestSaveFailures::linkIsWrittenThrough_data()
{
    QTest::addColumn<bool>("relative");
    QTest::addColumn<bool>("otherFolder");
    // clang-format off
    QTest::newRow("absolute link beside the file") << false << false;
    QTest::newRow("relative link beside the file") << true << false;
    QTest::newRow("link in another folder") << false << true;
    // clang-format on
}

// Saving through a link writes the file it points to; the link stays a link
// to the same place, and no temporary file is left in either folder.
void TestSaveFailures::linkIsWrittenThrough()
{
    QFETCH(bool, relative);
    QFETCH(bool, otherFolder);
#ifdef _WIN32
    QSKIP(WindowsHasNoSymLinks);
#endif

    QDir root(m_dir->path());
    QVERIFY(root.mkdir(QStringLiteral("saves")));
    QVERIFY(root.mkdir(QStringLiteral("links")));
    const QString target = root.filePath(QStringLiteral("saves/game.zst"));
    const QString link = root.filePath(
        otherFolder ? QStringLiteral("links/game.zst") : QStringLiteral("saves/link.zst"));
    const QByteArray original = sampleState();
    QVERIFY(writeFile(target, original));
    QVERIFY(QFile::link(relative ? QStringLiteral("game.zst") : target, link));

    HeadlessControls controls;
    setBoxTexts(controls, userEdits());
    controls.setMaxOutMoney(true);
    const Outcome outcome = SaveState(controls, link);
    QVERIFY2(outcome.ok(), qPrintable(outcome.message()));

    const QByteArray expected = savedEdits(original);
    const QByteArray actual = readFile(target);
    QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), QFileInfo(target).absoluteFilePath());
    QVERIFY(!QFileInfo(target).isSymLink());
    QCOMPARE(folderEntries(root.filePath(QStringLiteral("saves"))).size(), otherFolder ? 1 : 2);
    QCOMPARE(folderEntries(root.filePath(QStringLiteral("links"))).size(), otherFolder ? 1 : 0);
}

void TestSaveFailures::keepsPermissions_data()
{
    QTest::addColumn<int>("mode");
    // clang-format off
    QTest::newRow("0600") << 0600;
    QTest::newRow("0640") << 0640;
    QTest::newRow("0644") << 0644;
    QTest::newRow("0660") << 0660;
    QTest::newRow("0666") << 0666;
    // clang-format on
}

void TestSaveFailures::keepsPermissions()
{
    QFETCH(int, mode);
#ifdef _WIN32
    QSKIP("Windows keeps no permission bits, only the read-only attribute (tst_windows_files)");
#endif
    const QString path = m_dir->filePath(QStringLiteral("game.zst"));
    QVERIFY(writeFile(path, sampleState()));
    QVERIFY(setMode(path, mode));

    HeadlessControls controls;
    setBoxTexts(controls, userEdits());
    const Outcome outcome = SaveState(controls, path);
    QVERIFY2(outcome.ok(), qPrintable(outcome.message()));
    QCOMPARE(modeOf(path), mode);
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
    const QString file = m_dir->filePath(QStringLiteral("game.zst"));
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
        setBoxTexts(controls, userEdits());
        controls.setMaxOutMoney(true);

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
            QVERIFY2(message.startsWith(QStringLiteral("Saved ")), qPrintable(message));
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
    // Stamina stays 200). Then a size check and flush 1. Putting back
    // rewrites the runs that were reached, in order, then flush 2. Reading
    // back reads the head and the two stretches (reads 4 to 6).
    QTest::addColumn<QStringList>("failing"); // steps by name and count
    QTest::addColumn<bool>("poke"); // another program writes Current Stamina at the first failure
    QTest::addColumn<int>("holds");
    QTest::addColumn<QStringList>("values"); // named by the outcome
    QTest::addColumn<int>("writes"); // write steps the save took in all

    using H = Outcome::Holds;
    const QStringList rest{"Wood", "Food", "Maria Love", "Ann Love", "Nina Love", "Ellen Love",
        "Eva Love", "Happiness", "Corn Shipped", "Tomatoes Shipped", "Turnips Shipped",
        "Potatoes Shipped", "Money"};
    // clang-format off
    QTest::newRow("first write: nothing reached, nothing to put back")
        << QStringList{"write 1"} << false << int(H::AsItWas) << QStringList{} << 1;
    QTest::newRow("third write, then the first undo")
        << QStringList{"write 3", "write 4"} << false << int(H::PartlySaved)
        << QStringList{"Current Stamina", "Money"} << 4;
    QTest::newRow("third write, then the second undo")
        << QStringList{"write 3", "write 5"} << false << int(H::PartlySaved)
        << QStringList{"Money"} << 5;
    QTest::newRow("flush, then the undo's flush: the bytes are back")
        << QStringList{"flush 1", "flush 2"} << false << int(H::AsItWas) << QStringList{} << 14;
    QTest::newRow("flush, then the second undo write")
        << QStringList{"flush 1", "write 9"} << false << int(H::PartlySaved) << rest << 9;
    QTest::newRow("flush, then the last undo write")
        << QStringList{"flush 1", "write 14"} << false << int(H::PartlySaved)
        << QStringList{"Corn Shipped", "Tomatoes Shipped", "Turnips Shipped", "Potatoes Shipped"} << 14;
    QTest::newRow("another program wrote a value meanwhile")
        << QStringList{"write 3", "write 4"} << true << int(H::Mixed)
        << QStringList{"Current Stamina"} << 4;
    QTest::newRow("reading it again fails too")
        << QStringList{"write 3", "write 4", "read 4"} << false << int(H::Unknown)
        << QStringList{"Current Stamina", "Money"} << 4;
    // clang-format on
}

// When a write fails after another reached the file, the old bytes are put
// back; when that fails too, the file is read again and the outcome names
// exactly the values that are not as they were: saved, or neither. Only when
// that read fails too does it say "may be". Each value is whole, and every
// byte between values is as it was.
void TestSaveFailures::writeBackFails()
{
    QFETCH(QStringList, failing);
    QFETCH(bool, poke);
    QFETCH(int, holds);
    QFETCH(QStringList, values);
    QFETCH(int, writes);

    const QByteArray original = sampleState();
    const QByteArray expected = savedEdits(original);
    const QString path = m_dir->filePath(QStringLiteral("game.zst"));
    QVERIFY(writeFile(path, original));
    const Field &current = field("txtCStam");
    constexpr quint8 poked = 0x55;

    HeadlessControls controls;
    setBoxTexts(controls, userEdits());
    controls.setMaxOutMoney(true);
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

    QVERIFY(outcome.failed());
    QCOMPARE(outcome.problem(), Outcome::Problem::File);
    QCOMPARE(outcome.cause().errorNumber, EIO);
    QCOMPARE(int(outcome.holds()), holds);
    QStringList named;
    for (std::size_t i = 0; i < ValueCount; ++i) {
        if (outcome.values()[i])
            named << QString::fromLatin1(valueName(i).data(), qsizetype(valueName(i).size()));
    }
    named.removeDuplicates();
    QCOMPARE(named, values);
    QVERIFY2(
        outcome.message().contains(QDir::toNativeSeparators(path)), qPrintable(outcome.message()));

    // Each value is as it was or as saved (or as the other program put it);
    // the bytes between them are as they were.
    const QByteArray actual = readFile(path);
    QCOMPARE(actual.size(), original.size());
    for (qint64 i = 0; i < actual.size(); ++i) {
        if (!isFieldByte(i) && !isMoneyByte(i) && actual[i] != original[i])
            QFAIL(qPrintable(QStringLiteral("byte %1, between values, was written").arg(i)));
    }
    for (std::size_t i = 0; i < ValueCount; ++i) {
        const Region &v = ValueSpans[i];
        const QByteArray now = actual.mid(v.offset, v.size);
        const bool whole = now == original.mid(v.offset, v.size)
            || now == expected.mid(v.offset, v.size) || (poke && &FieldMap[i] == &current);
        QVERIFY2(whole, qPrintable(QStringLiteral("value at %1 is torn").arg(v.offset)));
    }
    QCOMPARE(boxTexts(controls), userEdits());

    // The file as it now is becomes the baseline when it could be read: the
    // editor's own failed save is never taken for another program's change.
    if (outcome.holds() != Outcome::Holds::Unknown) {
        QVERIFY(outcome.baseline());
        const Outcome next = SaveState(controls, path, &*outcome.baseline());
        QVERIFY2(next.ok(), qPrintable(next.message()));
        QCOMPARE(readFile(path), expected);
    }
}

// A real full disk does not stop a save: it writes into the bytes the file
// already has and needs no new space.
void TestSaveFailures::fullDisk()
{
#ifdef _WIN32
    QSKIP("this mounts a small tmpfs, which only Linux has");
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

    const QString path = mountPoint + QStringLiteral("/game.zst");
    const QByteArray original = sampleState();
    QVERIFY(writeFile(path, original));
    // Fill every block that is left.
    {
        QFile filler(mountPoint + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) { }
    }

    HeadlessControls controls;
    setBoxTexts(controls, userEdits());
    controls.setMaxOutMoney(true);
    Outcome outcome;
    QVERIFY_THROWS_NO_EXCEPTION(outcome = SaveState(controls, path));
    QVERIFY2(outcome.ok(), qPrintable(outcome.message()));
    const QByteArray expected = savedEdits(original);
    const QByteArray actual = readFile(path);
    QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
    QCOMPARE(folderEntries(mountPoint),
        (QStringList{QStringLiteral("filler"), QStringLiteral("game.zst")}));
    QVERIFY(!controls.busy());
#endif
}

QTEST_GUILESS_MAIN(TestSaveFailures)
#include "tst_savefailures.moc"
