#include "filelayer_winrules.h"

#include <QStringView>

#include <cerrno>

namespace tln::file::win {

namespace {

// A Windows code that no errno value says travels with this bit set (the
// bit Windows keeps for programs' own codes); the layer's own reasons with
// this one.
constexpr int WindowsCode = 1 << 29;
constexpr int HeldCode = 1 << 30;

bool startsWith(QStringView text, QStringView prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

bool isDriveLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// "X:" at the start of a path.
bool hasDrive(QStringView path)
{
    return path.size() >= 2 && isDriveLetter(path[0]) && path[1] == u':';
}

Result refused(Why why)
{
    return Result{why, 0};
}

// An absolute path split into its root ("C:" or "\\server\share", or for
// the \\?\ form "\\?\C:" or "\\?\UNC\server\share") and the rest after it.
struct Rooted {
    Result result;
    QString root;
    QString rest;
    bool literal = false; // \\?\: each part is taken exactly as written
};

Rooted deviceRoot()
{
    Rooted r;
    r.result = refused(Why::Device);
    return r;
}

SystemPath refusedPath(Result why)
{
    SystemPath p;
    p.result = why;
    return p;
}

// "server\share\rest" of a share path: the root and the rest, or a
// refusal as a device for no share at all and for the pipes' and
// mailslots' own shares.
Rooted shareOf(QStringView afterSlashes, const QString &prefix)
{
    const qsizetype serverEnd = afterSlashes.indexOf(u'\\');
    if (serverEnd <= 0)
        return deviceRoot();
    qsizetype shareEnd = afterSlashes.indexOf(u'\\', serverEnd + 1);
    if (shareEnd < 0)
        shareEnd = afterSlashes.size();
    const QStringView share = afterSlashes.mid(serverEnd + 1, shareEnd - serverEnd - 1);
    if (share.isEmpty())
        return deviceRoot();
    // \\server\pipe\x is a named pipe, \\server\mailslot\x a mailslot.
    if (share.compare(u"PIPE", Qt::CaseInsensitive) == 0
        || share.compare(u"MAILSLOT", Qt::CaseInsensitive) == 0)
        return deviceRoot();
    return Rooted{
        {}, prefix + afterSlashes.left(shareEnd).toString(), afterSlashes.mid(shareEnd).toString()};
}

// Splits an absolute path (separators already backslashes); a relative one
// is a device here, as the caller has made every relative path absolute.
Rooted rootOf(const QString &path)
{
    if (startsWith(path, u"\\??\\") || startsWith(path, u"\\\\.\\"))
        return deviceRoot();
    if (startsWith(path, u"\\\\?\\")) {
        const QStringView rest = QStringView(path).mid(4);
        Rooted r;
        if (hasDrive(rest) && rest.size() >= 3 && rest[2] == u'\\')
            r = Rooted{
                {}, QStringLiteral("\\\\?\\") + rest.left(2).toString(), rest.mid(2).toString()};
        else if (startsWith(rest, u"UNC\\"))
            r = shareOf(rest.mid(4), QStringLiteral("\\\\?\\UNC\\"));
        else // \\?\GLOBALROOT, \\?\C:, \\?\PhysicalDrive0, \\?\pipe\x, \\?\Volume{...}
            return deviceRoot();
        r.literal = true;
        return r;
    }
    if (startsWith(path, u"\\\\"))
        return shareOf(QStringView(path).mid(2), QStringLiteral("\\\\?\\UNC\\"));
    if (hasDrive(path) && path.size() >= 3 && path[2] == u'\\')
        return Rooted{{}, QStringLiteral("\\\\?\\") + path.left(2), path.mid(2)};
    return deviceRoot();
}

// The root alone of an absolute path in plain form: "C:" or "\\s\share".
QString plainRootOf(const QString &path)
{
    const Rooted r = rootOf(path);
    if (!r.result.ok())
        return {};
    if (startsWith(path, u"\\\\?\\"))
        return r.root; // taken as it is
    if (r.root.startsWith(u"\\\\?\\UNC\\"))
        return QStringLiteral("\\\\") + r.root.mid(8);
    return r.root.mid(4);
}

} // namespace

bool isDeviceName(QString name)
{
    name = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList plain{QStringLiteral("CON"), QStringLiteral("PRN"),
        QStringLiteral("AUX"), QStringLiteral("NUL"), QStringLiteral("CONIN$"),
        QStringLiteral("CONOUT$"), QStringLiteral("CLOCK$")};
    if (plain.contains(name))
        return true;
    if (name.size() == 4 && (name.startsWith(u"COM") || name.startsWith(u"LPT"))) {
        const QChar n = name.at(3);
        return (n >= u'1' && n <= u'9') || n == u'\u00B9' || n == u'\u00B2' || n == u'\u00B3';
    }
    return false;
}

SystemPath systemPath(const QString &given, const CurrentFolder &current)
{
    if (given.contains(QChar(u'\0')))
        return refusedPath(refused(Why::BadName));
    QString path = given;
    path.replace(u'/', u'\\');

    // Made absolute as Windows makes it: from the current folder, that of
    // the drive for "D:name", its root for "\name".
    const bool absolute = startsWith(path, u"\\\\") || startsWith(path, u"\\??\\")
        || (hasDrive(path) && path.size() >= 3 && path[2] == u'\\');
    if (!absolute) {
        const QChar drive = hasDrive(path) ? path[0].toUpper() : QChar();
        QString base = current ? current(drive) : QString();
        base.replace(u'/', u'\\');
        if (hasDrive(path))
            path = (base.isEmpty() ? path.left(2) : base) + u'\\' + path.mid(2);
        else if (path.startsWith(u'\\'))
            path = plainRootOf(base) + path;
        else
            path = base + u'\\' + path;
    }

    const Rooted rooted = rootOf(path);
    if (!rooted.result.ok())
        return refusedPath(rooted.result);
    SystemPath out;
    out.endsInSeparator = path.endsWith(u'\\');
    QStringList parts;
    for (const QString &part : rooted.rest.split(u'\\', Qt::SkipEmptyParts)) {
        if (part == u"." || part == u"..") {
            // Windows passes \\?\ paths on as they are, and no file system
            // has a file of either name.
            if (rooted.literal)
                return refusedPath(refused(Why::BadName));
            if (part == u".." && !parts.isEmpty())
                parts.removeLast(); // never above the drive or the share
            continue;
        }
        parts << part;
    }
    for (const QString &part : std::as_const(parts)) {
        if (isDeviceName(part))
            return refusedPath(refused(Why::Device));
        if (!rooted.literal && (part.endsWith(u'.') || part.endsWith(u' ')))
            return refusedPath(refused(Why::BadName));
        // No Windows file system keeps a longer name in a folder.
        if (part.size() > 255)
            return refusedPath(Result{Why::System, ENAMETOOLONG});
    }
    // Without a separator at its end: the open tells a folder, which may be
    // named so, from a file, which may not.
    out.path = rooted.root + u'\\' + parts.join(u'\\');
    return out;
}

// --- A moment's hold ---------------------------------------------------------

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

// --- Who a file is -----------------------------------------------------------

FileKey fileKeyOf(const std::optional<FileIdInfo> &idInfo, quint32 serial, quint64 index)
{
    if (idInfo) {
        quint64 low = 0;
        quint64 high = 0;
        for (int i = 7; i >= 0; --i) {
            low = (low << 8) | idInfo->id[static_cast<std::size_t>(i)];
            high = (high << 8) | idInfo->id[static_cast<std::size_t>(i + 8)];
        }
        if (low != 0 || high != 0)
            return FileKey{idInfo->volume, low, high};
    }
    return FileKey{serial, index, 0};
}

// --- The VirtualStore copy ---------------------------------------------------

namespace {

// A path in Windows' plain form: without \\?\, without a separator at its
// end, with backslashes.
QString plainPath(QString path)
{
    path.replace(u'/', u'\\');
    if (startsWith(path, u"\\\\?\\UNC\\"))
        path = QStringLiteral("\\\\") + path.mid(8);
    else if (startsWith(path, u"\\\\?\\"))
        path = path.mid(4);
    while (path.size() > 3 && path.endsWith(u'\\'))
        path.chop(1);
    return path;
}

} // namespace

std::optional<QString> virtualStoreCopyPath(
    const QString &finalPath, const VirtualStoreFolders &folders)
{
    const QString file = plainPath(finalPath);
    const QString windows = plainPath(folders.windows);
    const QString localAppData = plainPath(folders.localAppData);
    if (!hasDrive(file) || !hasDrive(windows) || localAppData.isEmpty())
        return std::nullopt;
    // Only the system drive is virtualized.
    if (file.left(2).compare(windows.left(2), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    bool under = false;
    for (const QString &given : {folders.programFiles, folders.programFilesX86, folders.windows}) {
        const QString folder = plainPath(given);
        if (folder.size() > 3 && file.size() > folder.size() + 1
            && file.startsWith(folder, Qt::CaseInsensitive) && file[folder.size()] == u'\\')
            under = true;
    }
    if (!under)
        return std::nullopt;
    return localAppData + QStringLiteral("\\VirtualStore") + file.mid(2);
}

} // namespace tln::file::win
