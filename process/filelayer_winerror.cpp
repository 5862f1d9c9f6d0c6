#include "filelayer_winerror.h"

#include <cerrno>

namespace tln::file::win {

namespace {

// A Windows code that no errno value says travels with this bit set (the
// bit Windows keeps for programs' own codes); the layer's own reasons with
// this one.
constexpr int WindowsCode = 1 << 29;
constexpr int HeldCode = 1 << 30;

Result refused(Why why)
{
    return Result{why, 0};
}

} // namespace

Failure failureOf(Call call, quint32 error, quint32 status)
{
    const bool opens
        = call == Call::Attributes || call == Call::Open || call == Call::ReOpenForWriting;
    switch (error) {
    case code::SharingViolation:
        if (opens)
            return Failure{true,
                Result{Why::System,
                    errorNumberOf(
                        call == Call::ReOpenForWriting ? Held::WriteDenied : Held::ReadDenied)}};
        break;
    case code::LockViolation:
        if (call == Call::Read || call == Call::Write)
            return Failure{true,
                Result{Why::System,
                    errorNumberOf(call == Call::Read ? Held::ReadLocked : Held::WriteLocked)}};
        if (call == Call::Lock)
            return Failure{true, refused(Why::Locked)};
        break;
    case code::IoPending:
        if (call == Call::Lock)
            return Failure{true, refused(Why::Locked)};
        break;
    case code::AccessDenied:
        // A file that another program is deleting (or replacing, by a rename
        // over it) can be opened by no one until its last handle closes.
        if (opens && status == code::StatusDeletePending)
            return Failure{true, Result{Why::System, errorNumberOf(Held::DeletePending)}};
        break;
    case code::WriteProtect:
        return Failure{false, Result{Why::ReadOnly, EROFS}};
    case code::HandleEof:
        // A positioned read at or past the end.
        return Failure{false, refused(Why::EndedEarly)};
    default:
        break;
    }
    return Failure{false, Result{Why::System, errorNumberOf(error)}};
}

int errorNumberOf(quint32 error)
{
    switch (error) {
    case code::FileNotFound:
    case code::PathNotFound:
        return ENOENT;
    case code::Directory:
        return ENOTDIR;
    case code::CantResolveFilename:
        return ELOOP;
    case code::FilenameExcedRange:
        return ENAMETOOLONG;
    case code::AccessDenied:
    case code::PrivilegeNotHeld:
    case code::NetworkAccessDenied:
        return EACCES;
    case code::WriteProtect:
        return EROFS;
    case code::DiskFull:
    case code::HandleDiskFull:
        return ENOSPC;
    case code::IoDevice:
    case code::Crc:
    case code::ReadFault:
    case code::WriteFault:
    case code::GenFailure:
        return EIO;
    default:
        return WindowsCode | static_cast<int>(error & 0x0FFFFFFF);
    }
}

bool isWindowsCode(int errorNumber)
{
    return (errorNumber & WindowsCode) && !(errorNumber & HeldCode);
}

quint32 windowsCodeOf(int errorNumber)
{
    return static_cast<quint32>(errorNumber & 0x0FFFFFFF);
}

int errorNumberOf(Held held)
{
    return HeldCode | static_cast<int>(held);
}

QString phraseOf(int errorNumber)
{
    if (errorNumber & HeldCode) {
        switch (static_cast<Held>(errorNumber & ~HeldCode)) {
        case Held::ReadDenied:
            return QStringLiteral("another program (perhaps the game) has the file open and does "
                                  "not let others read it");
        case Held::WriteDenied:
            return QStringLiteral("another program (perhaps the game) has the file open and does "
                                  "not let others write it");
        case Held::ReadLocked:
            return QStringLiteral("another program (perhaps the game) has locked the file's data "
                                  "and does not let others read it");
        case Held::WriteLocked:
            return QStringLiteral("another program (perhaps the game) has locked the file's data "
                                  "and does not let others write it");
        case Held::DeletePending:
            return QStringLiteral("another program (perhaps the game) is deleting or replacing "
                                  "the file");
        }
        return {};
    }
    if (errorNumber == EROFS)
        return QStringLiteral("the file may only be read (its disk is write-protected)");
    if (!isWindowsCode(errorNumber))
        return {};
    switch (windowsCodeOf(errorNumber)) {
    case code::SharingViolation:
        return QStringLiteral("another program (perhaps the game) has the file open and does not "
                              "let others in");
    case code::LockViolation:
        return QStringLiteral("another program (perhaps the game) has locked the file's data");
    case code::InvalidName:
        return QStringLiteral("the name holds a character Windows does not allow in names");
    case code::InvalidDrive:
        return QStringLiteral("there is no such drive");
    case code::NotReady:
        return QStringLiteral("the drive is not ready (is there a disk in it?)");
    case code::BadNetpath:
        return QStringLiteral("the network location cannot be reached");
    case code::BadNetName:
        return QStringLiteral("the server has no share of that name");
    case code::NetnameDeleted:
        return QStringLiteral("the connection to the network share was lost");
    case code::NetworkBusy:
        return QStringLiteral("the network is busy");
    case code::DevNotExist:
        return QStringLiteral("the network share or device is no longer there");
    case code::UnexpNetErr:
        return QStringLiteral("an unexpected network error occurred");
    case code::LogonFailure:
        return QStringLiteral("the server did not accept the user name or password");
    case code::NotSupported:
        return QStringLiteral("the file system does not support this");
    case code::DiskQuotaExceeded:
        return QStringLiteral("the disk quota is used up");
    case code::VirusInfected:
        return QStringLiteral("Windows reports that the file holds a virus");
    case code::CantAccessFile:
        return QStringLiteral("Windows cannot reach the file's data");
    default:
        return {};
    }
}

QString quotedSystemError(quint32 code, QString systemWords)
{
    systemWords = systemWords.simplified();
    while (systemWords.endsWith(u'.'))
        systemWords.chop(1);
    const QString number = QStringLiteral("Windows error %1").arg(code);
    if (systemWords.isEmpty())
        return number;
    return number + QStringLiteral(" \"") + systemWords + u'"';
}

} // namespace tln::file::win
