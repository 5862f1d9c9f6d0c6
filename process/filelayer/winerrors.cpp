#include "winerrors.h"

#include "winpath.h"

#include <cerrno>

namespace tln::file::win {

namespace {

Result refused(Why why)
{
    return Result{why, 0};
}

Result held(Hold hold)
{
    return Result{Why::Held, 0, 0, hold};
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
                held(call == Call::ReOpenForWriting ? Hold::DeniesWriting : Hold::DeniesReading)};
        break;
    case code::LockViolation:
        if (call == Call::Read || call == Call::Write)
            return Failure{
                true, held(call == Call::Read ? Hold::LocksReading : Hold::LocksWriting)};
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
            return Failure{true, held(Hold::Deleting)};
        break;
    case code::WriteProtect:
        return Failure{false, Result{Why::ReadOnly, EROFS}};
    case code::HandleEof:
        // A positioned read at or past the end.
        return Failure{false, refused(Why::EndedEarly)};
    default:
        break;
    }
    return Failure{false, reasonOf(error)};
}

Result reasonOf(quint32 error)
{
    const auto errno_ = [](int n) { return Result{Why::System, n}; };
    switch (error) {
    case code::FileNotFound:
    case code::PathNotFound:
        return errno_(ENOENT);
    case code::Directory:
        return errno_(ENOTDIR);
    case code::CantResolveFilename:
        return errno_(ELOOP);
    case code::FilenameExcedRange:
        return errno_(ENAMETOOLONG);
    case code::AccessDenied:
    case code::PrivilegeNotHeld:
    case code::NetworkAccessDenied:
        return errno_(EACCES);
    case code::WriteProtect:
        return errno_(EROFS);
    case code::DiskFull:
    case code::HandleDiskFull:
        return errno_(ENOSPC);
    case code::IoDevice:
    case code::Crc:
    case code::ReadFault:
    case code::WriteFault:
    case code::GenFailure:
        return errno_(EIO);
    case code::InvalidDrive:
        return refused(Why::NoDrive);
    default:
        return Result{Why::System, 0, 0, Hold::Unknown, error};
    }
}

Result onMissingDrive(
    const Result &failed, const QString &systemPath, const std::function<bool(QChar)> &driveExists)
{
    if (failed.why != Why::System || failed.errorNumber != ENOENT)
        return failed;
    // "\\?\D:\..." only: a share has no letter.
    const QStringView prefix = u"\\\\?\\";
    if (!systemPath.startsWith(prefix) || !startsWithDrive(QStringView(systemPath).mid(4)))
        return failed;
    if (driveExists(systemPath[4].toUpper()))
        return failed;
    return refused(Why::NoDrive);
}

QString phraseOf(const Result &result)
{
    if (result.why != Why::System)
        return {};
    if (result.errorNumber == EROFS)
        return QStringLiteral("the file may only be read (its disk is write-protected)");
    if (result.errorNumber != 0 || result.windowsCode == 0)
        return {};
    switch (result.windowsCode) {
    case code::SharingViolation:
        return QStringLiteral(
            "another program has the file open and does not let others in; try again");
    case code::LockViolation:
        return QStringLiteral("another program has locked the file's data; try again");
    case code::InvalidName:
        return QStringLiteral("the name holds a character Windows does not allow in names");
    case code::NotReady:
        return QStringLiteral("the drive is not ready (is there a disk in it?)");
    case code::BadNetpath:
        return QStringLiteral("the network location cannot be reached");
    case code::BadNetName:
        return QStringLiteral("the server has no share of that name");
    case code::NetnameDeleted:
        return QStringLiteral("the connection to the network share was lost");
    case code::NetworkBusy:
        return QStringLiteral("the network is busy; try again");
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
