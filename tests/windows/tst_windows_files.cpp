// What a save promises on Windows, where files are shared by open modes and
// byte-range locks are mandatory: the game keeps its file open and can still
// write it while the editor has it; a game that does not let others write is
// named in the refusal and its file stays as it was; two editors take turns
// through a lock byte the data never meets; hard links and the read-only
// attribute are kept; long paths work, and names Windows would change are
// refused. "The game" here is this program opening the file as a game would.

#include "editorlock.h"
#include "filecase.h"
#include "filelayer/filelayer.h"
#include "files.h"
#include "headless.h"
#include "statefile.h"
#include "states.h"
#include "windowsfiles.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <optional>

using namespace tln;
using namespace tln::testing;

namespace {

// Whether the path still names the file f opened, as a save's last look
// finds it; a failed look at the file itself is no answer.
file::Result stillNamed(file::StateFile &f)
{
    file::Identity now;
    file::Result named;
    if (const file::Result looked = f.identityAndName(now, named); !looked.ok())
        return looked;
    return named;
}

// A handle of this test's own, closed when it goes.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE handle) : h(handle) { }
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

// The game opening its file for reading and writing with the given sharing.
HANDLE gameOpens(const QString &path, DWORD share)
{
    return ::CreateFileW(windowsPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool lockRange(HANDLE h, quint64 offset, quint64 length, bool exclusive)
{
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return ::LockFileEx(
        h, flags, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &o);
}

bool writeAt(HANDLE h, quint64 offset, const QByteArray &bytes)
{
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD moved = 0;
    return ::WriteFile(h, bytes.constData(), static_cast<DWORD>(bytes.size()), &moved, &o)
        && moved == static_cast<DWORD>(bytes.size());
}

// Wine runs these tests in CI; where it does not do what Windows does, a row
// says so and is skipped.
bool underWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// Loads path into controls, types a new wood value, and saves.
Outcome loadEditSave(HeadlessControls &controls, const QString &path, const char *wood = "123")
{
    const Outcome loaded = LoadState(controls, path);
    if (!loaded.ok())
        return loaded;
    controls.setText(field("txtWood"), QString::fromLatin1(wood));
    return SaveState(controls, path, loaded.baseline() ? &*loaded.baseline() : nullptr);
}

} // namespace

class TestWindowsFiles : public FileCase {
    Q_OBJECT

private slots:
    void init();

    void gameKeepsItsFileOpen_data();
    void gameKeepsItsFileOpen();
    void gameLockOverDataRefusesSave();
    void gameWritesWhileEditorHoldsItsLock();
    void editorsTakeTurns_data();
    void editorsTakeTurns();
    void hardLinksKept();
    void readOnlyAttributeRefusesSave();
    void longPath();
    void missingDrive();
    void namesWindowsWouldChange_data();
    void namesWindowsWouldChange();
    void replacedOrDeletedWhileOpen_data();
    void replacedOrDeletedWhileOpen();

private:
    // A save state whose values lie within their limits: a save of the
    // boxes as loaded changes no byte but the edit's.
    QByteArray m_state = sampleState();
};

void TestWindowsFiles::init()
{
    FileCase::init();
    QVERIFY(writeFile(m_path, m_state));
}

void TestWindowsFiles::gameKeepsItsFileOpen_data()
{
    QTest::addColumn<int>("share");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<bool>("saves");
    QTest::addColumn<QString>("reason");
    // clang-format off
    QTest::newRow("shares read and write") << int(FILE_SHARE_READ | FILE_SHARE_WRITE) << true << true << QString();
    QTest::newRow("shares everything") << int(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE) << true << true << QString();
    QTest::newRow("shares reading only") << int(FILE_SHARE_READ) << true << false
        << "another program has the file open and does not let others write it; try again";
    QTest::newRow("shares nothing") << 0 << false << false
        << "another program has the file open and does not let others read it; try again";
    // clang-format on
}

// The game may hold its file open all the time. The editor's load and save
// work as long as the game lets others in; when it does not, the refusal
// says so and the file stays as it was.
void TestWindowsFiles::gameKeepsItsFileOpen()
{
    QFETCH(int, share);
    QFETCH(bool, loads);
    QFETCH(bool, saves);
    QFETCH(QString, reason);

    {
        const Handle game(gameOpens(m_path, static_cast<DWORD>(share)));
        QVERIFY(game.ok());

        HeadlessControls controls;
        const Outcome loaded = LoadState(controls, m_path);
        QCOMPARE(loaded.ok(), loads);
        const Outcome saved = loadEditSave(controls, m_path);
        QCOMPARE(saved.ok(), saves);
        if (!reason.isEmpty()) {
            QVERIFY2(saved.message().contains(reason), qPrintable(saved.message()));
            QVERIFY2(saved.message().contains(shownPath()), qPrintable(saved.message()));
        }
    }
    QCOMPARE(readFile(m_path), saves ? withField(m_state, field("txtWood"), 123) : m_state);
}

// A game that locks its data (a shared lock: it reads, no one writes) makes
// the save's write fail: the refusal names it, and no byte changes.
void TestWindowsFiles::gameLockOverDataRefusesSave()
{
    if (underWine())
        QSKIP("Wine keeps byte-range locks between lockers only: its reads and writes do not "
              "check them, so a locked range is written as on Linux");
    const Handle game(gameOpens(m_path, FILE_SHARE_READ | FILE_SHARE_WRITE));
    QVERIFY(game.ok());
    QVERIFY(lockRange(game.h, 0, static_cast<quint64>(m_state.size()), false));

    HeadlessControls controls;
    const Outcome saved = loadEditSave(controls, m_path);
    QCOMPARE(saved.status(), Outcome::Status::Failed);
    QVERIFY2(saved.message().contains(QStringLiteral(
                 "another program has locked the file's data and does not let others write it; "
                 "try again")),
        qPrintable(saved.message()));
    QCOMPARE(readFile(m_path), m_state);
}

// The editors' lock lies far past the data: while an editor holds it, the
// game still writes its file, locks its data, renames it.
void TestWindowsFiles::gameWritesWhileEditorHoldsItsLock()
{
    file::StateFile editor;
    QVERIFY(editor.open(m_path, file::StateFile::Access::ReadWrite).ok());
    QVERIFY(editor.lock(file::StateFile::LockKind::Exclusive).ok());

    {
        const Handle game(gameOpens(m_path, FILE_SHARE_READ | FILE_SHARE_WRITE));
        QVERIFY(game.ok());
        QVERIFY(writeAt(game.h, known(field("txtWood")).offset, QByteArray("\x07\x00", 2)));
        QVERIFY(lockRange(game.h, 0, static_cast<quint64>(m_state.size()), true));
        // The lock byte itself is the editor's.
        QVERIFY(!lockRange(game.h, EditorLock::WindowsByte, 1, false));
        QCOMPARE(::GetLastError(), DWORD(ERROR_LOCK_VIOLATION));
    }
    QCOMPARE(readFile(m_path), withField(m_state, field("txtWood"), 7));
    const QString moved = m_dir->filePath(QStringLiteral("moved.zst"));
    QVERIFY(::MoveFileExW(windowsPath(m_path).c_str(), windowsPath(moved).c_str(), 0));
    QCOMPARE(stillNamed(editor).why, file::Why::Gone);
}

void TestWindowsFiles::editorsTakeTurns_data()
{
    QTest::addColumn<bool>("firstExclusive");
    QTest::addColumn<bool>("secondExclusive");
    QTest::addColumn<bool>("secondGetsIt");
    QTest::newRow("two loads") << false << false << true;
    QTest::newRow("a save, then a load") << true << false << false;
    QTest::newRow("a load, then a save") << false << true << false;
    QTest::newRow("two saves") << true << true << false;
}

// Two copies of the editor: a save waits for the other's load or save, a
// short while, then says another program holds a lock; loads go together.
void TestWindowsFiles::editorsTakeTurns()
{
    QFETCH(bool, firstExclusive);
    QFETCH(bool, secondExclusive);
    QFETCH(bool, secondGetsIt);
    using Kind = file::StateFile::LockKind;

    file::StateFile first;
    file::StateFile second;
    QVERIFY(first.open(m_path, file::StateFile::Access::ReadWrite).ok());
    QVERIFY(second.open(m_path, file::StateFile::Access::ReadWrite).ok());
    QVERIFY(first.lock(firstExclusive ? Kind::Exclusive : Kind::Shared).ok());
    const file::Result r = second.lock(secondExclusive ? Kind::Exclusive : Kind::Shared);
    QCOMPARE(r.ok(), secondGetsIt);
    if (!secondGetsIt) {
        QCOMPARE(r.why, file::Why::Locked);
        QCOMPARE(
            file::describe(r), QStringLiteral("another program holds a lock on it; try again"));
    }
}

// A save writes into the file itself: a hard link to it sees the new value,
// and the file keeps its index and its two names.
void TestWindowsFiles::hardLinksKept()
{
    const QString other = m_dir->filePath(QStringLiteral("other name.zst"));
    QVERIFY(::CreateHardLinkW(windowsPath(other).c_str(), windowsPath(m_path).c_str(), nullptr));
    const std::optional<BY_HANDLE_FILE_INFORMATION> before = fileInfoOf(m_path);
    QVERIFY(before);
    QCOMPARE(before->nNumberOfLinks, DWORD(2));

    HeadlessControls controls;
    const Outcome saved = loadEditSave(controls, other, "321");
    QVERIFY2(saved.ok(), qPrintable(saved.message()));

    QCOMPARE(readFile(m_path), withField(m_state, field("txtWood"), 321));
    QCOMPARE(readFile(other), withField(m_state, field("txtWood"), 321));
    const std::optional<BY_HANDLE_FILE_INFORMATION> after = fileInfoOf(m_path);
    QVERIFY(after);
    QCOMPARE(after->nNumberOfLinks, DWORD(2));
    QCOMPARE(after->nFileIndexHigh, before->nFileIndexHigh);
    QCOMPARE(after->nFileIndexLow, before->nFileIndexLow);
    QCOMPARE(after->dwVolumeSerialNumber, before->dwVolumeSerialNumber);
    QCOMPARE(after->dwFileAttributes, before->dwFileAttributes);
}

// The read-only attribute refuses a save as missing write bits do on Linux;
// the file still loads, and keeps its attribute.
void TestWindowsFiles::readOnlyAttributeRefusesSave()
{
    QVERIFY(::SetFileAttributesW(windowsPath(m_path).c_str(), FILE_ATTRIBUTE_READONLY));
    HeadlessControls controls;
    QVERIFY(LoadState(controls, m_path).ok());
    const Outcome saved = loadEditSave(controls, m_path);
    QCOMPARE(saved.status(), Outcome::Status::Failed);
    QVERIFY2(
        saved.message().contains(QStringLiteral("may only be read")), qPrintable(saved.message()));
    QCOMPARE(readFile(m_path), m_state);
    const std::optional<BY_HANDLE_FILE_INFORMATION> now = fileInfoOf(m_path);
    QVERIFY(now && (now->dwFileAttributes & FILE_ATTRIBUTE_READONLY));
}

// Paths longer than Windows' old limit of 260 characters load and save.
void TestWindowsFiles::longPath()
{
    QString folder = m_dir->path();
    while (folder.size() < 300)
        folder += QStringLiteral("/a folder with a rather long name");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/game.zst");
    QVERIFY(path.size() > 300);
    QVERIFY(writeFile(path, m_state));
    HeadlessControls controls;
    const Outcome saved = loadEditSave(controls, path, "42");
    QVERIFY2(saved.ok(), qPrintable(saved.message()));
    file::StateFile f;
    QVERIFY(f.open(path, file::StateFile::Access::Read).ok());
    QByteArray wood(2, '\0');
    QVERIFY(f.readAt(known(field("txtWood")).offset, wood.data(), 2).ok());
    QCOMPARE(wood, QByteArray("\x2A\x00", 2));
}

// A path on a drive letter with no drive behind it says that the drive is
// missing, not that there is no such file.
void TestWindowsFiles::missingDrive()
{
    const DWORD drives = ::GetLogicalDrives();
    char letter = 0;
    for (char c = 'Y'; c >= 'M' && !letter; --c) {
        if (!(drives & (DWORD(1) << (c - 'A'))))
            letter = c;
    }
    if (!letter)
        QSKIP("every drive letter from M to Y is in use");
    const QString path = QStringLiteral("%1:\\saves\\game.zst").arg(QChar::fromLatin1(letter));

    HeadlessControls controls;
    const Outcome loaded = LoadState(controls, path);
    QCOMPARE(loaded.status(), Outcome::Status::Failed);
    QCOMPARE(
        loaded.message(), QStringLiteral("Could not load %1: there is no such drive.").arg(path));

    // A missing file on a drive that is there is still a missing file.
    const QString absent = QDir::toNativeSeparators(m_dir->filePath(QStringLiteral("absent.zst")));
    QVERIFY2(
        LoadState(controls, absent).message().endsWith(QStringLiteral("there is no such file.")),
        qPrintable(LoadState(controls, absent).message()));
}

void TestWindowsFiles::namesWindowsWouldChange_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("trailing dot") << "game.zst.";
    QTest::newRow("trailing space") << "game.zst ";
    QTest::newRow("folder with a trailing dot") << "saves./game.zst";
    QTest::newRow("trailing backslash") << "game.zst\\";
    QTest::newRow("trailing slash") << "game.zst/";
}

// Windows drops a trailing dot or space from a name, so "game.zst." would
// open game.zst, and opens "game.zst\" as if game.zst were a folder: such a
// name is refused, and game.zst left alone.
void TestWindowsFiles::namesWindowsWouldChange()
{
    QFETCH(QString, name);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("saves")));
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("saves/game.zst")), m_state));
    const QString path = m_dir->path() + u'/' + name;

    HeadlessControls controls;
    const Outcome loaded = LoadState(controls, path);
    QCOMPARE(loaded.status(), Outcome::Status::Failed);
    QVERIFY2(loaded.message().contains(QStringLiteral("cannot be passed to the system")),
        qPrintable(loaded.message()));
    QCOMPARE(controls.text(field("txtWood")), QString());
    QCOMPARE(readFile(m_path), m_state);
}

void TestWindowsFiles::replacedOrDeletedWhileOpen_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("found");
    QTest::newRow("renamed away, a new file in its place") << true << int(file::Why::Replaced);
    QTest::newRow("deleted") << false << int(file::Why::Gone);
}

// The game may replace or delete its file while the editor has it open
// (the editor lets it); the editor then knows the path names another file,
// or that the file it opened was deleted (delete pending).
void TestWindowsFiles::replacedOrDeletedWhileOpen()
{
    QFETCH(bool, replace);
    QFETCH(int, found);
    if (!replace && underWine())
        QSKIP("Wine does not report a deleted file that is still open as delete-pending, and "
              "its name stays until the last handle closes");
    file::StateFile f;
    QVERIFY(f.open(m_path, file::StateFile::Access::ReadWrite).ok());
    QVERIFY(stillNamed(f).ok());
    if (replace) {
        // An open file's name cannot be written over, but the file can be
        // renamed away (the editor shares deletion) and a new one put there.
        QVERIFY(::MoveFileExW(windowsPath(m_path).c_str(),
            windowsPath(m_dir->filePath(QStringLiteral("old.zst"))).c_str(), 0));
        QVERIFY(writeFile(m_path, m_state));
    } else {
        QVERIFY(::DeleteFileW(windowsPath(m_path).c_str()));
    }
    QCOMPARE(int(stillNamed(f).why), found);
}

QTEST_GUILESS_MAIN(TestWindowsFiles)
#include "tst_windows_files.moc"
