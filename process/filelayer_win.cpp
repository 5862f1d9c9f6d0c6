// The file layer on Windows: the same steps and reasons as
// filelayer_linux.cpp, in Win32 calls. CMake compiles this file instead of
// that one on Windows.

#include "filelayer_common.h"

#include <QDir>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace tln::file {

namespace {

// Result::errorNumber holds the errno value that says the same as Windows'
// error code (ENOENT for ERROR_FILE_NOT_FOUND), so both systems give the
// same reasons; a code no errno value says, such as a sharing violation,
// travels as itself with bit 29 set (the bit Windows keeps for programs'
// own codes).
constexpr int WindowsCode = 1 << 29;
// The layer's own: another program opened the file without letting others
// read it.
constexpr int ReadDenied = WindowsCode | (1 << 28) | ERROR_SHARING_VIOLATION;

// winerror.h of MinGW-w64 lacks this one.
constexpr DWORD DiskQuotaExceeded = 1295; // ERROR_DISK_QUOTA_EXCEEDED

int errorNumberOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_IO_DEVICE:
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
        return EIO;
    default:
        return WindowsCode | static_cast<int>(error & 0xFFFF);
    }
}

// The editors' lock byte. Windows byte-range locks are mandatory: a lock over
// the data would make the game's own save fail while the editor holds it. So
// the editors lock one byte at 1 GiB, far past any save state's data (as
// SQLite keeps its lock bytes there); reads and writes of the data never
// meet it.
constexpr quint64 LockOffset = Q_UINT64_C(1) << 30;
constexpr DWORD LockLength = 1;

// Every program may still read, write, rename and delete the file while the
// editor has it open: the game must be able to save whenever it likes.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Result system(DWORD error)
{
    return Result{Why::System, errorNumberOf(error)};
}

Result lastError()
{
    return system(::GetLastError());
}

HANDLE handleOf(void *h)
{
    return static_cast<HANDLE>(h);
}

// Names Windows keeps for devices in every folder, with or without an
// extension: "NUL", "con.zst", "COM1.txt". The digits ¹ ² ³ count as well.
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

// What a path given by the user names before anything is opened: a device
// namespace (\\.\, \\?\GLOBALROOT) or a device name is refused outright, and
// so is a name Windows would change on the way (a trailing dot or space is
// dropped). Otherwise out is the absolute path in the \\?\ form, which
// Windows takes exactly as written and at any length.
Result systemPath(const QString &path, QString &out)
{
    if (path.contains(QChar(u'\0')))
        return Result{Why::BadName, 0};
    QString native = QDir::toNativeSeparators(path);
    const auto startsWith = [&](const char16_t *prefix) {
        return native.startsWith(QStringView(prefix), Qt::CaseInsensitive);
    };
    if (startsWith(u"\\\\.\\") || startsWith(u"\\\\?\\GLOBALROOT") || startsWith(u"\\??\\"))
        return Result{Why::Device, 0};
    const bool literal = startsWith(u"\\\\?\\");
    const QString parts = literal ? native.mid(4) : native;
    for (const QString &part : parts.split(u'\\', Qt::SkipEmptyParts)) {
        if (part == u"." || part == u"..")
            continue;
        if (isDeviceName(part))
            return Result{Why::Device, 0};
        if (!literal && (part.endsWith(u'.') || part.endsWith(u' ')))
            return Result{Why::BadName, 0};
        // No Windows file system keeps a longer name in a folder.
        if (part.size() > 255)
            return system(ERROR_FILENAME_EXCED_RANGE);
    }
    if (literal) {
        out = native;
        return {};
    }
    const std::wstring given = native.toStdWString();
    DWORD need = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (need == 0)
        return lastError();
    std::wstring full(need, L'\0');
    need = ::GetFullPathNameW(given.c_str(), need, full.data(), nullptr);
    if (need == 0 || need >= full.size())
        return lastError();
    full.resize(need);
    out = QString::fromStdWString(full);
    if (out.startsWith(u"\\\\"))
        out = QStringLiteral("\\\\?\\UNC\\") + out.mid(2); // \\server\share\...
    else
        out = QStringLiteral("\\\\?\\") + out;
    return {};
}

const wchar_t *wide(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

// Opens the path for its attributes alone: no data is read, and a device is
// not woken. Folders open too, so that they can be told apart.
HANDLE openForAttributes(const QString &path)
{
    return ::CreateFileW(wide(path), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A regular file on a disk, or why not.
Result kindOf(HANDLE h, BY_HANDLE_FILE_INFORMATION &info)
{
    ::SetLastError(NO_ERROR);
    const DWORD type = ::GetFileType(h);
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR)
        return lastError();
    if (type == FILE_TYPE_PIPE)
        return Result{Why::Fifo, 0};
    if (type != FILE_TYPE_DISK)
        return Result{Why::Device, 0};
    if (!::GetFileInformationByHandle(h, &info))
        return lastError();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return Result{Why::Folder, 0};
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
        return Result{Why::Device, 0};
    return {};
}

quint64 fileIndex(const BY_HANDLE_FILE_INFORMATION &info)
{
    return (static_cast<quint64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && fileIndex(a) == fileIndex(b);
}

Identity identityOf(const BY_HANDLE_FILE_INFORMATION &info)
{
    // FILETIME counts 100 ns steps from 1601; kept here from 1970 as on
    // Linux, so the two systems' identities read alike.
    constexpr qint64 From1601To1970 = Q_INT64_C(116444736000000000);
    const qint64 ticks
        = static_cast<qint64>((static_cast<quint64>(info.ftLastWriteTime.dwHighDateTime) << 32)
              | info.ftLastWriteTime.dwLowDateTime)
        - From1601To1970;
    const qint64 seconds = ticks >= 0 ? ticks / 10000000 : (ticks - 9999999) / 10000000;
    const qint64 rest = ticks - seconds * 10000000;
    return Identity{info.dwVolumeSerialNumber, fileIndex(info),
        static_cast<qint64>((static_cast<quint64>(info.nFileSizeHigh) << 32) | info.nFileSizeLow),
        seconds, rest * 100};
}

OVERLAPPED at(quint64 offset)
{
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

// Repeats a positioned read or write until size bytes are done. call(done,
// count, overlapped, moved) transfers count bytes at the overlapped's offset,
// from or to the caller's buffer advanced by done.
template <typename Call> Result wholly(Call call, qint64 offset, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const DWORD count = static_cast<DWORD>(qMin<qint64>(size - done, 1 << 30));
        OVERLAPPED o = at(static_cast<quint64>(offset + done));
        DWORD moved = 0;
        if (!call(done, count, &o, &moved)) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_HANDLE_EOF)
                return Result{Why::EndedEarly, 0, done};
            return Result{Why::System, errorNumberOf(err), done};
        }
        if (moved == 0)
            return Result{Why::EndedEarly, 0, done};
        done += moved;
    }
    return Result{Why::None, 0, done};
}

} // namespace

QString detail::describeSystem(int errorNumber)
{
    if (errorNumber == ReadDenied)
        return QStringLiteral("another program (perhaps the game) has the file open and does "
                              "not let others read it");
    if (errorNumber & WindowsCode) {
        const DWORD code = static_cast<DWORD>(errorNumber & 0xFFFF);
        switch (code) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return QStringLiteral("another program (perhaps the game) has the file open and "
                                  "does not let others write it");
        case ERROR_INVALID_NAME:
            return QStringLiteral("the name holds a character Windows does not allow in names");
        case DiskQuotaExceeded:
            return QStringLiteral("the disk quota is used up");
        default:
            break;
        }
        return detail::asPhrase(qt_error_string(static_cast<int>(code)));
    }
    if (errorNumber == EROFS)
        return QStringLiteral("the file may only be read (its disk is write-protected)");
    return {};
}

StateFile::~StateFile()
{
    const HANDLE h = handleOf(m_handle);
    if (!h)
        return;
    // Windows lifts the locks of a closed handle only when it gets round to
    // it; unlock first so the next editor does not wait for that.
    if (m_locked) {
        OVERLAPPED o = at(LockOffset);
        ::UnlockFileEx(h, 0, LockLength, 0, &o);
    }
    ::CloseHandle(h);
}

Result StateFile::open(const QString &path, Access access)
{
    m_deadline = std::chrono::steady_clock::now() + detail::HoldWait;
    if (const Result r = detail::enter("open"); !r.ok())
        return r;
    if (const Result r = systemPath(path, m_name); !r.ok())
        return r;

    // First what it is, from its attributes alone: only a file on a disk is
    // opened for its data.
    BY_HANDLE_FILE_INFORMATION probe{};
    {
        const HANDLE h = openForAttributes(m_name);
        if (h == INVALID_HANDLE_VALUE)
            return lastError();
        const Result kind = kindOf(h, probe);
        ::CloseHandle(h);
        if (!kind.ok())
            return kind;
    }
    if (access == Access::ReadWrite && (probe.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
        return Result{Why::ReadOnly, 0};

    const DWORD rights = GENERIC_READ | (access == Access::ReadWrite ? GENERIC_WRITE : 0);
    const HANDLE h = ::CreateFileW(
        wide(m_name), rights, ShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_SHARING_VIOLATION && access == Access::Read)
            return Result{Why::System, ReadDenied};
        if (err == ERROR_WRITE_PROTECT)
            return Result{Why::ReadOnly, EROFS};
        return system(err);
    }
    m_handle = h;

    // The same checks on the handle that reads and writes, in case another
    // file took the name in between.
    BY_HANDLE_FILE_INFORMATION info{};
    if (const Result kind = kindOf(h, info); !kind.ok())
        return kind;
    if (!sameFile(info, probe))
        return Result{Why::Replaced, 0};
    if (access == Access::ReadWrite && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
        return Result{Why::ReadOnly, 0};
    return {};
}

Result StateFile::lock(LockKind kind)
{
    if (const Result r = detail::enter("lock"); !r.ok())
        return r;
    const HANDLE h = handleOf(m_handle);
    const DWORD flags
        = LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return detail::retryUntil(m_deadline, Result{Why::Locked, 0}, [&]() -> std::optional<Result> {
        OVERLAPPED o = at(LockOffset);
        if (::LockFileEx(h, flags, 0, LockLength, 0, &o)) {
            m_locked = true;
            return Result{};
        }
        const DWORD err = ::GetLastError();
        if (err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING)
            return system(err);
        return std::nullopt;
    });
}

Result StateFile::identity(Identity &out)
{
    if (const Result r = detail::enter("check"); !r.ok())
        return r;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handleOf(m_handle), &info))
        return lastError();
    out = identityOf(info);
    return {};
}

Result StateFile::checkStillNamed()
{
    if (const Result r = detail::enter("check"); !r.ok())
        return r;
    const HANDLE mine = handleOf(m_handle);
    // A deleted file keeps its name until its last handle closes, but the
    // name no longer leads to it.
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(mine, FileStandardInfo, &standard, sizeof standard))
        return lastError();
    if (standard.DeletePending)
        return Result{Why::Replaced, 0};
    BY_HANDLE_FILE_INFORMATION opened{};
    if (!::GetFileInformationByHandle(mine, &opened))
        return lastError();

    const HANDLE h = openForAttributes(m_name);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
            return Result{Why::Replaced, 0};
        return system(err);
    }
    BY_HANDLE_FILE_INFORMATION named{};
    const bool got = ::GetFileInformationByHandle(h, &named);
    const DWORD err = ::GetLastError();
    ::CloseHandle(h);
    if (!got)
        return system(err);
    if (!sameFile(opened, named))
        return Result{Why::Replaced, 0};
    return {};
}

Result StateFile::readAt(qint64 offset, char *data, qint64 size)
{
    if (const Result r = detail::enter("read"); !r.ok())
        return r;
    const HANDLE h = handleOf(m_handle);
    return wholly([&](qint64 done, DWORD count, OVERLAPPED *o,
                      DWORD *moved) { return ::ReadFile(h, data + done, count, moved, o) != 0; },
        offset, size);
}

Result StateFile::writeAt(qint64 offset, const char *data, qint64 size)
{
    if (const Result r = detail::enter("write"); !r.ok())
        return r;
    const HANDLE h = handleOf(m_handle);
    // A write past the end would make the file longer: refuse it if the file
    // was cut short since it was checked.
    LARGE_INTEGER length{};
    if (!::GetFileSizeEx(h, &length))
        return lastError();
    if (length.QuadPart < offset + size)
        return Result{Why::CutShort, 0};
    return wholly([&](qint64 done, DWORD count, OVERLAPPED *o,
                      DWORD *moved) { return ::WriteFile(h, data + done, count, moved, o) != 0; },
        offset, size);
}

Result StateFile::flush()
{
    if (const Result r = detail::enter("flush"); !r.ok())
        return r;
    if (!::FlushFileBuffers(handleOf(m_handle)))
        return lastError();
    return {};
}

} // namespace tln::file
