#pragma once
// What a failed Windows call means, decided without asking Windows: whether
// another program has the file for a moment (so the call is tried again
// until the deadline), which reason the user reads, and the words for each
// Windows error the layer expects. Pure, with no system header, so that its
// tables run on every system; windows.cpp hands in what Windows said.

#include "filelayer.h"

#include <QString>

#include <functional>

namespace tln::file::win {

// --- Windows' numbers, as winerror.h and ntstatus.h give them --------------
// (windows.cpp checks them against the system headers.)
namespace code {
inline constexpr quint32 InvalidFunction = 1;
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
inline constexpr quint32 InvalidParameter = 87;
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

// The reason a Windows error code gives: the errno value that says the same
// (ENOENT for ERROR_FILE_NOT_FOUND), so that both systems give the same
// reasons; a code no errno value says travels as itself, in windowsCode.
Result reasonOf(quint32 error);

// A path that was not found, on a drive letter that names no drive: the
// drive is missing, not the file. systemPath is in the \\?\ form;
// driveExists answers for a letter ('D').
Result onMissingDrive(
    const Result &failed, const QString &systemPath, const std::function<bool(QChar)> &driveExists);

// Our own English phrase for a System result of the Windows layer, or an
// empty text for one we do not expect (the layer then quotes Windows' own
// words) and for the phrases both systems share.
QString phraseOf(const Result &result);
// "Windows error 21 "The device is not ready"": the code and the system's own
// sentence, quoted, without its full stop.
QString quotedSystemError(quint32 code, QString systemWords);

} // namespace tln::file::win
