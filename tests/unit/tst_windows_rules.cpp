// The Windows file layer's rules, by their tables: the path its wide calls
// take, which failures are another program's moment, the reasons' words,
// who a file is, and where the VirtualStore copy lies. They are pure, so
// these run on Linux as under Wine; they are what Wine cannot show (it opens
// long paths without \\?\, reports no delete-pending status, keeps range
// locks off reads and writes, and gives no 128-bit file ids).

#include "filelayer/virtualstore.h"
#include "filelayer/winerrors.h"
#include "filelayer/winfileid.h"
#include "filelayer/winpath.h"

#include <QTest>

#include <cerrno>

using namespace tln;
using namespace tln::file;
using namespace tln::file::win;

Q_DECLARE_METATYPE(tln::file::win::Call)
Q_DECLARE_METATYPE(tln::file::Result)
Q_DECLARE_METATYPE(tln::file::win::FileKey)

namespace {

// The current folders of the path table: the program's is C:\Games\Farm,
// drive D's D:\Saves; drive E has none.
QString currentFolder(QChar drive)
{
    if (drive.isNull())
        return QStringLiteral("C:\\Games\\Farm");
    if (drive == u'C')
        return QStringLiteral("C:\\Games\\Farm");
    if (drive == u'D')
        return QStringLiteral("D:\\Saves");
    return {};
}

QString shareFolder(QChar drive)
{
    if (drive.isNull())
        return QStringLiteral("\\\\server\\share\\saves");
    return {};
}

// The drives of the missing-drive table: C and D exist.
bool driveExists(QChar drive)
{
    return drive == u'C' || drive == u'D';
}

} // namespace

class TestWindowsRules : public QObject {
    Q_OBJECT

private slots:
    void paths_data();
    void paths();
    void deviceNames_data();
    void deviceNames();
    void failures_data();
    void failures();
    void phrases_data();
    void phrases();
    void fileKeys();
    void writerIsTheSameFile_data();
    void writerIsTheSameFile();
    void fileIdFallback_data();
    void fileIdFallback();
    void missingDrive_data();
    void missingDrive();
    void virtualStore_data();
    void virtualStore();
};

void TestWindowsRules::paths_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("fromShare"); // the current folder is on a share
    QTest::addColumn<QString>("path"); // as the wide calls take it; empty when refused
    QTest::addColumn<int>("why");
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<bool>("endsInSeparator");
    const int ok = int(Why::None);
    const int device = int(Why::Device);
    const int badName = int(Why::BadName);
    const QString longPart = QString(200, u'a');
    const QString longFolder = QStringLiteral("C:\\") + longPart + u'\\' + longPart;
    // clang-format off
    QTest::newRow("drive path") << "C:\\Saves\\game.zst" << false << "\\\\?\\C:\\Saves\\game.zst" << ok << 0 << false;
    QTest::newRow("drive path, forward slashes") << "C:/Saves/game.zst" << false << "\\\\?\\C:\\Saves\\game.zst" << ok << 0 << false;
    QTest::newRow("drive path, small letter") << "d:\\game.zst" << false << "\\\\?\\d:\\game.zst" << ok << 0 << false;
    QTest::newRow("doubled separators") << "C:\\Saves\\\\\\game.zst" << false << "\\\\?\\C:\\Saves\\game.zst" << ok << 0 << false;
    QTest::newRow("dot and dot-dot") << "C:\\Saves\\.\\old\\..\\game.zst" << false << "\\\\?\\C:\\Saves\\game.zst" << ok << 0 << false;
    QTest::newRow("dot-dot above the drive") << "C:\\..\\..\\game.zst" << false << "\\\\?\\C:\\game.zst" << ok << 0 << false;
    QTest::newRow("relative") << "game.zst" << false << "\\\\?\\C:\\Games\\Farm\\game.zst" << ok << 0 << false;
    QTest::newRow("relative, dot-dot") << "..\\Other\\game.zst" << false << "\\\\?\\C:\\Games\\Other\\game.zst" << ok << 0 << false;
    QTest::newRow("relative to the root") << "\\game.zst" << false << "\\\\?\\C:\\game.zst" << ok << 0 << false;
    QTest::newRow("relative on another drive") << "D:game.zst" << false << "\\\\?\\D:\\Saves\\game.zst" << ok << 0 << false;
    QTest::newRow("relative on a drive never used") << "E:game.zst" << false << "\\\\?\\E:\\game.zst" << ok << 0 << false;
    QTest::newRow("share") << "\\\\server\\share\\saves\\game.zst" << false << "\\\\?\\UNC\\server\\share\\saves\\game.zst" << ok << 0 << false;
    QTest::newRow("share, forward slashes") << "//server/share/game.zst" << false << "\\\\?\\UNC\\server\\share\\game.zst" << ok << 0 << false;
    QTest::newRow("share, dot-dot above the share") << "\\\\server\\share\\..\\..\\game.zst" << false << "\\\\?\\UNC\\server\\share\\game.zst" << ok << 0 << false;
    QTest::newRow("relative on a share") << "game.zst" << true << "\\\\?\\UNC\\server\\share\\saves\\game.zst" << ok << 0 << false;
    QTest::newRow("relative to a share's root") << "\\game.zst" << true << "\\\\?\\UNC\\server\\share\\game.zst" << ok << 0 << false;
    QTest::newRow("literal drive path") << "\\\\?\\C:\\Saves\\game.zst." << false << "\\\\?\\C:\\Saves\\game.zst." << ok << 0 << false;
    QTest::newRow("literal share path") << "\\\\?\\UNC\\server\\share\\game.zst" << false << "\\\\?\\UNC\\server\\share\\game.zst" << ok << 0 << false;
    QTest::newRow("literal path, dot-dot") << "\\\\?\\C:\\Saves\\..\\game.zst" << false << "" << badName << 0 << false;
    QTest::newRow("longer than 260 characters") << longFolder + "\\game.zst" << false << "\\\\?\\" + longFolder + "\\game.zst" << ok << 0 << false;
    QTest::newRow("a name longer than 255") << "C:\\" + QString(256, u'a') << false << "" << int(Why::System) << ENAMETOOLONG << false;
    QTest::newRow("trailing dot") << "C:\\Saves\\game.zst." << false << "" << badName << 0 << false;
    QTest::newRow("trailing space") << "C:\\Saves\\game.zst " << false << "" << badName << 0 << false;
    QTest::newRow("folder with a trailing dot") << "C:\\Saves.\\game.zst" << false << "" << badName << 0 << false;
    QTest::newRow("trailing separator") << "C:\\Saves\\game.zst\\" << false << "\\\\?\\C:\\Saves\\game.zst" << ok << 0 << true;
    QTest::newRow("the drive's root") << "C:\\" << false << "\\\\?\\C:\\" << ok << 0 << true;
    QTest::newRow("a NUL") << QStringLiteral("C:\\game") + QChar(u'\0') + ".zst" << false << "" << badName << 0 << false;
    QTest::newRow("device name") << "C:\\Saves\\NUL" << false << "" << device << 0 << false;
    QTest::newRow("device name with an extension") << "C:\\Saves\\com1.zst" << false << "" << device << 0 << false;
    QTest::newRow("device name, relative") << "con" << false << "" << device << 0 << false;
    QTest::newRow("device name, literal") << "\\\\?\\C:\\Saves\\aux.zst" << false << "" << device << 0 << false;
    QTest::newRow("device namespace") << "\\\\.\\NUL" << false << "" << device << 0 << false;
    QTest::newRow("device namespace, a drive") << "\\\\.\\C:\\game.zst" << false << "" << device << 0 << false;
    QTest::newRow("NT namespace") << "\\??\\C:\\game.zst" << false << "" << device << 0 << false;
    QTest::newRow("GLOBALROOT") << "\\\\?\\GLOBALROOT\\Device\\Null" << false << "" << device << 0 << false;
    QTest::newRow("a physical drive") << "\\\\?\\PhysicalDrive0" << false << "" << device << 0 << false;
    QTest::newRow("a pipe, literal") << "\\\\?\\pipe\\x" << false << "" << device << 0 << false;
    QTest::newRow("a volume") << "\\\\?\\C:" << false << "" << device << 0 << false;
    QTest::newRow("a volume by its GUID") << "\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\game.zst" << false << "" << device << 0 << false;
    QTest::newRow("a server's pipe") << "\\\\server\\pipe\\x" << false << "" << device << 0 << false;
    QTest::newRow("a server's mailslot") << "\\\\server\\MailSlot\\x" << false << "" << device << 0 << false;
    QTest::newRow("a literal server's pipe") << "\\\\?\\UNC\\server\\PIPE\\x" << false << "" << device << 0 << false;
    QTest::newRow("a server alone") << "\\\\server" << false << "" << device << 0 << false;
    QTest::newRow("a server without a share") << "\\\\server\\" << false << "" << device << 0 << false;
    // clang-format on
}

// A path as the user gives it becomes one that Windows takes exactly: only
// a drive or a share path, absolute, at any length.
void TestWindowsRules::paths()
{
    QFETCH(QString, given);
    QFETCH(bool, fromShare);
    QFETCH(QString, path);
    QFETCH(int, why);
    QFETCH(int, errorNumber);
    QFETCH(bool, endsInSeparator);

    const SystemPath out = systemPath(given, fromShare ? shareFolder : currentFolder);
    QCOMPARE(int(out.result.why), why);
    QCOMPARE(out.result.errorNumber, errorNumber);
    if (out.result.ok()) {
        QCOMPARE(out.path, path);
        QCOMPARE(out.endsInSeparator, endsInSeparator);
    }
}

void TestWindowsRules::deviceNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("device");
    // clang-format off
    QTest::newRow("NUL") << "NUL" << true;
    QTest::newRow("nul, small") << "nul" << true;
    QTest::newRow("con with an extension") << "con.zst" << true;
    QTest::newRow("nul, a space before its extension") << "nul .zst" << true;
    QTest::newRow("COM9") << "COM9" << true;
    QTest::newRow("COM superscript one") << "COM\u00B9" << true;
    QTest::newRow("LPT1 with two extensions") << "lpt1.save.zst" << true;
    QTest::newRow("CONIN$") << "CONIN$" << true;
    QTest::newRow("COM0 is no device") << "COM0" << false;
    QTest::newRow("COM10 is no device") << "COM10" << false;
    QTest::newRow("console is no device") << "console.zst" << false;
    QTest::newRow("a game's save") << "game.zst" << false;
    // clang-format on
}

void TestWindowsRules::deviceNames()
{
    QFETCH(QString, name);
    QFETCH(bool, device);
    QCOMPARE(isDeviceName(name), device);
}

void TestWindowsRules::failures_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<quint32>("error");
    QTest::addColumn<quint32>("status");
    QTest::addColumn<bool>("momentary");
    QTest::addColumn<int>("why");
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<int>("hold");
    QTest::addColumn<quint32>("windowsCode");
    const int system = int(Why::System);
    const int heldBy = int(Why::Held);
    const int unknown = int(Hold::Unknown);
    const quint32 none = code::StatusSuccess;
    const quint32 pending = code::StatusDeletePending;
    const quint32 sharing = code::SharingViolation;
    const quint32 lock = code::LockViolation;
    const quint32 denied = code::AccessDenied;
    const quint32 noCode = 0;
    // clang-format off
    QTest::newRow("open: sharing violation") << Call::Open << sharing << none << true << heldBy << 0 << int(Hold::DeniesReading) << noCode;
    QTest::newRow("attributes: sharing violation") << Call::Attributes << sharing << none << true << heldBy << 0 << int(Hold::DeniesReading) << noCode;
    QTest::newRow("reopen for writing: sharing violation") << Call::ReOpenForWriting << sharing << none << true << heldBy << 0 << int(Hold::DeniesWriting) << noCode;
    QTest::newRow("read: lock violation") << Call::Read << lock << none << true << heldBy << 0 << int(Hold::LocksReading) << noCode;
    QTest::newRow("write: lock violation") << Call::Write << lock << none << true << heldBy << 0 << int(Hold::LocksWriting) << noCode;
    QTest::newRow("lock: lock violation") << Call::Lock << lock << none << true << int(Why::Locked) << 0 << unknown << noCode;
    QTest::newRow("lock: pending") << Call::Lock << quint32(code::IoPending) << none << true << int(Why::Locked) << 0 << unknown << noCode;
    QTest::newRow("open: delete pending") << Call::Open << denied << pending << true << heldBy << 0 << int(Hold::Deleting) << noCode;
    QTest::newRow("attributes: delete pending") << Call::Attributes << denied << pending << true << heldBy << 0 << int(Hold::Deleting) << noCode;
    QTest::newRow("reopen: delete pending") << Call::ReOpenForWriting << denied << pending << true << heldBy << 0 << int(Hold::Deleting) << noCode;
    QTest::newRow("open: a real denial") << Call::Open << denied << quint32(0xC0000022) << false << system << EACCES << unknown << noCode;
    QTest::newRow("open: a denial without a status") << Call::Open << denied << none << false << system << EACCES << unknown << noCode;
    QTest::newRow("reopen: a real denial") << Call::ReOpenForWriting << denied << quint32(0xC0000022) << false << system << EACCES << unknown << noCode;
    QTest::newRow("write: access denied, delete pending") << Call::Write << denied << pending << false << system << EACCES << unknown << noCode;
    QTest::newRow("read: sharing violation is no moment there") << Call::Read << sharing << none << false << system << 0 << unknown << sharing;
    QTest::newRow("open: lock violation is no moment there") << Call::Open << lock << none << false << system << 0 << unknown << lock;
    QTest::newRow("open: no such file") << Call::Open << quint32(code::FileNotFound) << none << false << system << ENOENT << unknown << noCode;
    QTest::newRow("open: no such folder") << Call::Attributes << quint32(code::PathNotFound) << none << false << system << ENOENT << unknown << noCode;
    QTest::newRow("attributes: no such drive") << Call::Attributes << quint32(code::InvalidDrive) << none << false << int(Why::NoDrive) << 0 << unknown << noCode;
    QTest::newRow("reopen: write-protected") << Call::ReOpenForWriting << quint32(code::WriteProtect) << none << false << int(Why::ReadOnly) << EROFS << unknown << noCode;
    QTest::newRow("read: at the end") << Call::Read << quint32(code::HandleEof) << none << false << int(Why::EndedEarly) << 0 << unknown << noCode;
    QTest::newRow("write: disk full") << Call::Write << quint32(code::DiskFull) << none << false << system << ENOSPC << unknown << noCode;
    QTest::newRow("attributes: network location") << Call::Attributes << quint32(code::BadNetpath) << none << false << system << 0 << unknown << quint32(code::BadNetpath);
    QTest::newRow("write: a code of its own") << Call::Write << quint32(1234) << none << false << system << 0 << unknown << quint32(1234);
    // clang-format on
}

// Which failures another program's moment makes, to be tried again until
// the deadline, and the reason each gives: how the file is held, or
// Windows' own code where no errno value says it.
void TestWindowsRules::failures()
{
    QFETCH(Call, call);
    QFETCH(quint32, error);
    QFETCH(quint32, status);
    QFETCH(bool, momentary);
    QFETCH(int, why);
    QFETCH(int, errorNumber);
    QFETCH(int, hold);
    QFETCH(quint32, windowsCode);

    const Failure f = failureOf(call, error, status);
    QCOMPARE(f.momentary, momentary);
    QCOMPARE(int(f.reason.why), why);
    QCOMPARE(f.reason.errorNumber, errorNumber);
    QCOMPARE(int(f.reason.hold), hold);
    QCOMPARE(f.reason.windowsCode, windowsCode);
}

void TestWindowsRules::phrases_data()
{
    QTest::addColumn<Result>("reason");
    QTest::addColumn<QString>("phrase"); // what describe() says; empty: Windows' own words
    const auto held = [](Hold h) { return Result{Why::Held, 0, 0, h}; };
    const auto windows = [](quint32 c) { return Result{Why::System, 0, 0, Hold::Unknown, c}; };
    // clang-format off
    QTest::newRow("read denied") << held(Hold::DeniesReading) << "another program has the file open and does not let others read it; try again";
    QTest::newRow("write denied") << held(Hold::DeniesWriting) << "another program has the file open and does not let others write it; try again";
    QTest::newRow("read locked") << held(Hold::LocksReading) << "another program has locked the file's data and does not let others read it; try again";
    QTest::newRow("write locked") << held(Hold::LocksWriting) << "another program has locked the file's data and does not let others write it; try again";
    QTest::newRow("delete pending") << held(Hold::Deleting) << "another program is deleting or replacing the file; try again";
    QTest::newRow("a lease not let go") << held(Hold::Unknown) << "another program has the file open and has not let go of it yet; try again";
    QTest::newRow("editors' lock") << Result{Why::Locked, 0} << "another program holds a lock on it; try again";
    QTest::newRow("sharing, no moment") << windows(code::SharingViolation) << "another program has the file open and does not let others in; try again";
    QTest::newRow("lock, no moment") << windows(code::LockViolation) << "another program has locked the file's data; try again";
    QTest::newRow("network busy") << windows(code::NetworkBusy) << "the network is busy; try again";
    QTest::newRow("server off") << windows(code::BadNetpath) << "the network location cannot be reached";
    QTest::newRow("no such share") << windows(code::BadNetName) << "the server has no share of that name";
    QTest::newRow("no such drive") << Result{Why::NoDrive, 0} << "there is no such drive";
    QTest::newRow("drive not ready") << windows(code::NotReady) << "the drive is not ready (is there a disk in it?)";
    QTest::newRow("quota") << windows(code::DiskQuotaExceeded) << "the disk quota is used up";
    QTest::newRow("bad character") << windows(code::InvalidName) << "the name holds a character Windows does not allow in names";
    QTest::newRow("write-protected") << Result{Why::System, EROFS} << "the file may only be read (its disk is write-protected)";
    QTest::newRow("unexpected: Windows' words") << windows(1234) << "";
    // clang-format on
}

// Our own English for every reason we expect; for any other, Windows' own
// words as a quotation after its number. Each hold that may pass says to
// try again, and names the holder no further than "another program".
void TestWindowsRules::phrases()
{
    QFETCH(Result, reason);
    QFETCH(QString, phrase);
    if (reason.why == Why::System)
        QCOMPARE(phraseOf(reason), phrase);
    else
        QCOMPARE(describe(reason), phrase);
    if (reason.why == Why::Held || reason.why == Why::Locked)
        QCOMPARE(phraseOf(reason), QString()); // the layer's own reasons have no Windows words

    QCOMPARE(quotedSystemError(1234, QStringLiteral("Das Gerät ist nicht bereit.\r\n")),
        QStringLiteral("Windows error 1234 \"Das Gerät ist nicht bereit\""));
    QCOMPARE(quotedSystemError(21, QStringLiteral("The device\r\nis not ready.")),
        QStringLiteral("Windows error 21 \"The device is not ready\""));
    QCOMPARE(quotedSystemError(99999, QString()), QStringLiteral("Windows error 99999"));
    // An errno value is the shared phrase's, not the Windows layer's.
    QCOMPARE(phraseOf(Result{Why::System, ENOENT}), QString());
}

// Who a file is: the 128-bit id of FileIdInfo on its 64-bit volume serial;
// the 32-bit serial and the 64-bit index where that call fails or gives an
// id of zero.
void TestWindowsRules::fileKeys()
{
    FileIdInfo refs;
    for (std::size_t i = 0; i < refs.id.size(); ++i)
        refs.id[i] = static_cast<quint8>(i + 1);
    const FileKey k = fileKeyOf(refs, 0x55667788, 42);
    QCOMPARE(k.volume, Q_UINT64_C(0x55667788));
    QCOMPARE(k.low, Q_UINT64_C(0x0807060504030201));
    QCOMPARE(k.high, Q_UINT64_C(0x100F0E0D0C0B0A09));

    // Two ReFS files whose 64-bit indexes are alike differ in their ids.
    FileIdInfo other = refs;
    other.id[15] = 0x77;
    QVERIFY(!(fileKeyOf(other, 0x55667788, 42) == k));

    // NTFS: the index, zero-extended, the same key as without FileIdInfo.
    FileIdInfo ntfs;
    ntfs.id[0] = 42;
    QCOMPARE(fileKeyOf(ntfs, 0x55667788, 42), (FileKey{0x55667788, 42, 0}));

    // No 128-bit ids, or an id of zero: the 64-bit index, on the same
    // 32-bit serial as the ids.
    QCOMPARE(fileKeyOf(std::nullopt, 0x55667788, 42), (FileKey{0x55667788, 42, 0}));
    FileIdInfo zero;
    QCOMPARE(fileKeyOf(zero, 0x55667788, 42), (FileKey{0x55667788, 42, 0}));
}

void TestWindowsRules::writerIsTheSameFile_data()
{
    QTest::addColumn<FileKey>("writing");
    QTest::addColumn<int>("why");
    // The reading handle's file: a ReFS file with a 128-bit id.
    // clang-format off
    QTest::newRow("the same file") << FileKey{0x55667788, 42, 7} << int(Why::None);
    QTest::newRow("another file") << FileKey{0x55667788, 43, 7} << int(Why::Replaced);
    QTest::newRow("ReFS: the same 64-bit index, another id") << FileKey{0x55667788, 42, 8} << int(Why::Replaced);
    QTest::newRow("another volume") << FileKey{0x11223344, 42, 7} << int(Why::Replaced);
    // clang-format on
}

// The handle for writing that ReOpenFile gives on a share may reach
// another file that took the name: it is used only when its key is the
// reading handle's, the 128-bit id included.
void TestWindowsRules::writerIsTheSameFile()
{
    QFETCH(FileKey, writing);
    QFETCH(int, why);
    const FileKey reading{0x55667788, 42, 7};
    QCOMPARE(int(sameFileForWriting(reading, writing).why), why);
}

void TestWindowsRules::fileIdFallback_data()
{
    QTest::addColumn<quint32>("error");
    QTest::addColumn<bool>("missing"); // the 64-bit index stands in; else the step fails
    // clang-format off
    QTest::newRow("invalid parameter (FAT)") << quint32(87) << true;
    QTest::newRow("not supported") << quint32(50) << true;
    QTest::newRow("invalid function (an older server)") << quint32(1) << true;
    QTest::newRow("network name deleted") << quint32(64) << false;
    QTest::newRow("unexpected network error") << quint32(59) << false;
    QTest::newRow("access denied") << quint32(5) << false;
    QTest::newRow("device not ready") << quint32(21) << false;
    // clang-format on
}

// The 64-bit index stands in for the 128-bit id only where the file system
// has no such ids: a network hiccup on one side would make one file look
// like two on different disks.
void TestWindowsRules::fileIdFallback()
{
    QFETCH(quint32, error);
    QFETCH(bool, missing);
    QCOMPARE(fileIdInfoMissing(error), missing);
}

void TestWindowsRules::missingDrive_data()
{
    QTest::addColumn<int>("errorNumber"); // of the failure
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("why");
    const int system = int(Why::System);
    const int noDrive = int(Why::NoDrive);
    // clang-format off
    QTest::newRow("on a drive that is there") << ENOENT << "\\\\?\\C:\\Saves\\game.zst" << system;
    QTest::newRow("on a missing drive") << ENOENT << "\\\\?\\Q:\\Saves\\game.zst" << noDrive;
    QTest::newRow("on a missing drive, small letter") << ENOENT << "\\\\?\\q:\\game.zst" << noDrive;
    QTest::newRow("another error on a missing drive") << EACCES << "\\\\?\\Q:\\game.zst" << system;
    QTest::newRow("on a share") << ENOENT << "\\\\?\\UNC\\server\\share\\game.zst" << system;
    // clang-format on
}

// A path that leads nowhere on a drive letter with no drive behind it says
// that the drive is missing, not the file.
void TestWindowsRules::missingDrive()
{
    QFETCH(int, errorNumber);
    QFETCH(QString, path);
    QFETCH(int, why);
    const Result r = onMissingDrive(Result{Why::System, errorNumber}, path, driveExists);
    QCOMPARE(int(r.why), why);
    if (r.why == Why::NoDrive)
        QCOMPARE(describe(r), QStringLiteral("there is no such drive"));
    else
        QCOMPARE(r.errorNumber, errorNumber);
}

void TestWindowsRules::virtualStore_data()
{
    QTest::addColumn<QString>("finalPath");
    QTest::addColumn<QString>("copy"); // empty: none
    const QString store = QStringLiteral("C:\\Users\\Ann\\AppData\\Local\\VirtualStore");
    // clang-format off
    QTest::newRow("under Program Files (x86)") << "\\\\?\\C:\\Program Files (x86)\\Tillvane\\game.zst" << store + "\\Program Files (x86)\\Tillvane\\game.zst";
    QTest::newRow("under Program Files") << "\\\\?\\C:\\Program Files\\Tillvane\\saves\\game.zst" << store + "\\Program Files\\Tillvane\\saves\\game.zst";
    QTest::newRow("under Windows") << "\\\\?\\C:\\Windows\\game.zst" << store + "\\Windows\\game.zst";
    QTest::newRow("under ProgramData") << "\\\\?\\C:\\ProgramData\\Tillvane\\game.zst" << store + "\\ProgramData\\Tillvane\\game.zst";
    QTest::newRow("another case") << "\\\\?\\c:\\PROGRAM FILES (X86)\\Tillvane\\game.zst" << store + "\\PROGRAM FILES (X86)\\Tillvane\\game.zst";
    QTest::newRow("without the prefix") << "C:\\Program Files\\game.zst" << store + "\\Program Files\\game.zst";
    QTest::newRow("a name that only begins like the folder") << "\\\\?\\C:\\Program Files Old\\game.zst" << "";
    QTest::newRow("the user's own folder") << "\\\\?\\C:\\Users\\Ann\\Saves\\game.zst" << "";
    QTest::newRow("Program Files on another drive") << "\\\\?\\D:\\Program Files\\Tillvane\\game.zst" << "";
    QTest::newRow("a share") << "\\\\?\\UNC\\server\\share\\Program Files\\game.zst" << "";
    QTest::newRow("the folder itself") << "\\\\?\\C:\\Program Files" << "";
    // clang-format on
}

// Where Windows keeps an older program's copy: the same path without its
// drive under the VirtualStore, for a file under a virtualized folder on the
// system drive. The final path has short names and junctions resolved, so
// they match too.
void TestWindowsRules::virtualStore()
{
    QFETCH(QString, finalPath);
    QFETCH(QString, copy);
    const VirtualStoreFolders folders{QStringLiteral("\\\\?\\C:\\Program Files"),
        QStringLiteral("C:\\Program Files (x86)\\"), QStringLiteral("\\\\?\\C:\\Windows"),
        QStringLiteral("C:\\Users\\Ann\\AppData\\Local"), QStringLiteral("C:\\ProgramData")};
    const std::optional<QString> found = virtualStoreCopyPath(finalPath, folders);
    QCOMPARE(found.value_or(QString()), copy);

    // Without the system's folders, nothing is virtualized.
    QVERIFY(!virtualStoreCopyPath(finalPath, VirtualStoreFolders{}));
}

QTEST_GUILESS_MAIN(TestWindowsRules)
#include "tst_windows_rules.moc"
