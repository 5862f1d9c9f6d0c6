#pragma once
// What the Windows file layer decides without asking Windows: how a path
// given by the user becomes the one its wide calls take, whether a failed
// call means another program holds the file for a moment, what a Windows
// error is called, who a file is, and where Windows keeps a program's
// VirtualStore copy of it. Pure functions over numbers and texts, with no
// system header, so that they are compiled on every system and their tables
// run on Linux too; filelayer_win.cpp asks Windows and hands the answers in.

#include "filelayer.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace tln::file::win {

// --- Windows' numbers, as winerror.h and ntstatus.h give them --------------
// (filelayer_win.cpp checks them against the system headers.)
namespace code {
inline constexpr quint32 FileNotFound = 2;
inline constexpr quint32 PathNotFound = 3;
inline constexpr quint32 AccessDenied = 5;
inline constexpr quint32 InvalidDrive = 15;
inline constexpr quint32 WriteProtect = 19;
inline constexpr quint32 NotReady = 21;
inline constexpr quint32 Crc = 23;
inline constexpr quint32 WriteFault = 29;
inline constexpr quint32 ReadFault = 30;
inline constexpr quint32 GenFailure = 31;
inline constexpr quint32 SharingViolation = 32;
inline constexpr quint32 LockViolation = 33;
inline constexpr quint32 HandleEof = 38;
inline constexpr quint32 HandleDiskFull = 39;
inline constexpr quint32 NotSupported = 50;
inline constexpr quint32 BadNetpath = 53;
inline constexpr quint32 NetworkBusy = 54;
inline constexpr quint32 DevNotExist = 55;
inline constexpr quint32 UnexpNetErr = 59;
inline constexpr quint32 NetworkAccessDenied = 65;
inline constexpr quint32 BadNetName = 67;
inline constexpr quint32 DiskFull = 112;
inline constexpr quint32 InvalidName = 123;
inline constexpr quint32 FilenameExcedRange = 206;
inline constexpr quint32 VirusInfected = 225;
inline constexpr quint32 Directory = 267;
inline constexpr quint32 IoPending = 997;
inline constexpr quint32 IoDevice = 1117;
inline constexpr quint32 CantResolveFilename = 1921;
inline constexpr quint32 PrivilegeNotHeld = 1314;
inline constexpr quint32 LogonFailure = 1326;
inline constexpr quint32 DiskQuotaExceeded = 1295;
inline constexpr quint32 NetnameDeleted = 64;
inline constexpr quint32 CantAccessFile = 1920;

inline constexpr quint32 StatusSuccess = 0;
inline constexpr quint32 StatusDeletePending = 0xC0000056;
} // namespace code

// --- Paths -------------------------------------------------------------------

// Names Windows keeps for devices in every folder, with or without an
// extension: "NUL", "con.zst", "COM1.txt". The digits ¹ ² ³ count as well.
bool isDeviceName(QString name);

// The current folder, as Windows keeps it: for drive 0 the program's own,
// for a drive letter ('D') the one last used on that drive (empty when
// none was). Asked only for a path that is not absolute.
using CurrentFolder = std::function<QString(QChar drive)>;

// A path as Windows' wide calls take it: absolute, in the \\?\ form that
// Windows passes on exactly as written and at any length ("\\?\C:\saves\a
// b.zst", "\\?\UNC\server\share\a.zst"). Only a drive path or a share path is
// a file: anything else (\\.\, \??\, \\?\GLOBALROOT, \\?\PhysicalDrive0,
// \\?\pipe\x, \\?\C:, \\server\pipe\x, \\server\mailslot\x) is refused as a
// device, and a device name in any part ("NUL", "con.zst") too. A relative
// path is made absolute from the current folder; "." and ".." are resolved,
// never above the drive or the share; forward slashes are backslashes. A
// part ending in a dot or a space is refused (BadName), because Windows would
// open the name without them; so is a NUL.
struct SystemPath {
    Result result;
    QString path; // when result is ok; never with a separator at its end but a root's
    // The path given ended in a separator: it may name a folder, never a
    // file (Windows would open the file all the same).
    bool endsInSeparator = false;
};
SystemPath systemPath(const QString &given, const CurrentFolder &current);

// --- A moment's hold ---------------------------------------------------------

// The calls whose failure may mean that another program has the file for a
// moment.
enum class Call {
    Attributes, // CreateFileW for the attributes alone
    Open, // CreateFileW for reading
    ReOpenForWriting, // ReOpenFile for writing
    Read, // ReadFile
    Write, // WriteFile
    Lock, // LockFileEx on the editors' lock byte
};

// What a failed call means. A momentary failure is tried again until the
// deadline, and reason is then what the user reads; any other is refused at
// once with reason.
struct Failure {
    bool momentary = false;
    Result reason;
};
// error is GetLastError(), status what RtlGetLastNtStatus() gave right after
// it: ERROR_ACCESS_DENIED with STATUS_DELETE_PENDING is a file that another
// program is deleting or replacing, not a denial.
Failure failureOf(Call call, quint32 error, quint32 status);

// The errno value that says what a Windows error code says (ENOENT for
// ERROR_FILE_NOT_FOUND), so that both systems give the same reasons; a code
// no errno value says travels as itself, marked (isWindowsCode).
int errorNumberOf(quint32 error);
bool isWindowsCode(int errorNumber);
quint32 windowsCodeOf(int errorNumber); // for a marked one

// The layer's own reasons, as error numbers: another program has the file
// open without letting others read it (or write it); has locked the part
// being read (written); is deleting or replacing it.
enum class Held { ReadDenied, WriteDenied, ReadLocked, WriteLocked, DeletePending };
int errorNumberOf(Held held);

// Our own English phrase for an error number of the Windows layer, or an
// empty text for one we do not expect (the layer then quotes Windows' own
// words) and for the phrases both systems share.
QString phraseOf(int errorNumber);
// "Windows error 21 "The device is not ready"": the code and the system's own
// sentence, quoted, without its full stop.
QString quotedSystemError(quint32 code, QString systemWords);

// --- Who a file is -----------------------------------------------------------

// What GetFileInformationByHandleEx(FileIdInfo) answers: a 64-bit volume
// serial number and a 128-bit file id.
struct FileIdInfo {
    quint64 volume = 0;
    std::array<quint8, 16> id{};
};
// Who a file is: the 128-bit id on its volume's 64-bit serial number, or,
// where FileIdInfo failed or gave an id of zero (file systems without
// 128-bit ids answer so), the 32-bit serial and 64-bit index of
// GetFileInformationByHandle.
struct FileKey {
    quint64 volume = 0;
    quint64 low = 0;
    quint64 high = 0;
    friend bool operator==(const FileKey &, const FileKey &) = default;
};
FileKey fileKeyOf(const std::optional<FileIdInfo> &idInfo, quint32 serial, quint64 index);

// --- The VirtualStore copy ---------------------------------------------------

// The folders Windows virtualizes for older programs (%ProgramFiles%,
// %ProgramFiles(x86)%, %windir%), best as their final paths, so that a
// folder reached through a junction is known by where it leads; and where
// the copies go: %LOCALAPPDATA%. An empty one is left out.
struct VirtualStoreFolders {
    QString programFiles;
    QString programFilesX86;
    QString windows;
    QString localAppData;
};
// Where Windows would keep an older program's copy of the file whose final
// path (GetFinalPathNameByHandleW, "\\?\C:\Program Files (x86)\Game\a.zst")
// is given: the same path without its drive, under the VirtualStore folder.
// Only for a file under a virtualized folder (compared without regard to
// case) on the system drive, which is the drive of %windir%. Nothing
// otherwise. The copy's path is in Windows' plain form ("C:\Users\..."),
// without the prefix.
std::optional<QString> virtualStoreCopyPath(
    const QString &finalPath, const VirtualStoreFolders &folders);

} // namespace tln::file::win
