// The file layer on Windows: the same steps and reasons as linux.cpp, in
// Win32 calls. CMake compiles this file instead of that one on Windows. What
// it decides without asking Windows is in pure files whose tables run on
// every system: the path it opens (winpath), which failures are another
// program's moment and the reasons' words (winerrors), who a file is
// (winfileid) and where the VirtualStore copy lies (virtualstore).

#include "common.h"
#include "virtualstore.h"
#include "winerrors.h"
#include "winfileid.h"
#include "winpath.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace tln::file {

namespace {

namespace code = win::code;
using win::Call;

// The rules' numbers are Windows' own.
static_assert(code::FileNotFound == ERROR_FILE_NOT_FOUND
    && code::PathNotFound == ERROR_PATH_NOT_FOUND && code::AccessDenied == ERROR_ACCESS_DENIED
    && code::InvalidDrive == ERROR_INVALID_DRIVE && code::WriteProtect == ERROR_WRITE_PROTECT
    && code::NotReady == ERROR_NOT_READY && code::Crc == ERROR_CRC
    && code::WriteFault == ERROR_WRITE_FAULT && code::ReadFault == ERROR_READ_FAULT
    && code::GenFailure == ERROR_GEN_FAILURE && code::SharingViolation == ERROR_SHARING_VIOLATION
    && code::LockViolation == ERROR_LOCK_VIOLATION && code::HandleEof == ERROR_HANDLE_EOF
    && code::HandleDiskFull == ERROR_HANDLE_DISK_FULL && code::NotSupported == ERROR_NOT_SUPPORTED
    && code::BadNetpath == ERROR_BAD_NETPATH && code::NetworkBusy == ERROR_NETWORK_BUSY
    && code::DevNotExist == ERROR_DEV_NOT_EXIST && code::UnexpNetErr == ERROR_UNEXP_NET_ERR
    && code::NetworkAccessDenied == ERROR_NETWORK_ACCESS_DENIED
    && code::BadNetName == ERROR_BAD_NET_NAME && code::DiskFull == ERROR_DISK_FULL
    && code::InvalidName == ERROR_INVALID_NAME
    && code::FilenameExcedRange == ERROR_FILENAME_EXCED_RANGE && code::Directory == ERROR_DIRECTORY
    && code::IoPending == ERROR_IO_PENDING && code::IoDevice == ERROR_IO_DEVICE
    && code::CantResolveFilename == ERROR_CANT_RESOLVE_FILENAME
    && code::PrivilegeNotHeld == ERROR_PRIVILEGE_NOT_HELD
    && code::LogonFailure == ERROR_LOGON_FAILURE && code::NetnameDeleted == ERROR_NETNAME_DELETED
    && code::CantAccessFile == ERROR_CANT_ACCESS_FILE
    && code::InvalidFunction == ERROR_INVALID_FUNCTION
    && code::InvalidParameter == ERROR_INVALID_PARAMETER);
// winerror.h of MinGW-w64 lacks ERROR_DISK_QUOTA_EXCEEDED (1295) and
// ERROR_VIRUS_INFECTED (225).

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

// The NT status of the thread's last failed call, which tells a file being
// deleted (STATUS_DELETE_PENDING) from a denial where both give
// ERROR_ACCESS_DENIED. ntdll exports it without a header declaring it; it is
// looked up once, at start, so that no call comes between a failure and it.
using GetLastNtStatus = LONG(WINAPI *)();
const GetLastNtStatus rtlGetLastNtStatus = [] {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<GetLastNtStatus>(
               reinterpret_cast<void *>(::GetProcAddress(ntdll, "RtlGetLastNtStatus")))
                 : nullptr;
}();

// A failed call: its error code, and the NT status behind it.
struct Failed {
    DWORD error = 0;
    quint32 status = 0;
};
Failed lastFailure()
{
    const DWORD error = ::GetLastError();
    return Failed{error, rtlGetLastNtStatus ? static_cast<quint32>(rtlGetLastNtStatus()) : 0};
}

Result system(DWORD error)
{
    return win::reasonOf(error);
}

Result lastError()
{
    return system(::GetLastError());
}

// Runs attempt() (nothing when it worked, else how it failed) until it
// works or fails for good: a failure that means another program has the
// file for a moment is tried again until the deadline, and its reason is the
// answer after that.
template <typename Attempt>
Result untilDeadline(std::chrono::steady_clock::time_point deadline, Call call, Attempt attempt)
{
    Result held; // the reason of the last momentary failure
    return detail::retryUntil(deadline, held, [&]() -> std::optional<Result> {
        const std::optional<Failed> failed = attempt();
        if (!failed)
            return Result{};
        const win::Failure f = win::failureOf(call, failed->error, failed->status);
        if (!f.momentary)
            return f.reason;
        held = f.reason;
        return std::nullopt;
    });
}

HANDLE handleOf(void *h)
{
    return static_cast<HANDLE>(h);
}

const wchar_t *wide(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

QString fromWide(const wchar_t *text, qsizetype size = -1)
{
    return QString::fromWCharArray(text, size);
}

// The current folders as Windows keeps them: the program's own, and, for a
// path such as "D:name", the one last used on that drive.
QString currentFolder(QChar drive)
{
    std::wstring asked
        = drive.isNull() ? std::wstring(L".") : std::wstring{wchar_t(drive.unicode()), L':'};
    DWORD need = ::GetFullPathNameW(asked.c_str(), 0, nullptr, nullptr);
    if (need == 0)
        return {};
    std::wstring full(need, L'\0');
    need = ::GetFullPathNameW(asked.c_str(), need, full.data(), nullptr);
    if (need == 0 || need >= full.size())
        return {};
    return fromWide(full.data(), need);
}

// Whether a drive letter names a drive at all (a missing one is not a
// missing file).
bool driveExists(QChar drive)
{
    const wchar_t root[] = {wchar_t(drive.unicode()), L':', L'\\', L'\0'};
    return ::GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR;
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

// Who the open file is: its 128-bit id where the file system gives one,
// its 64-bit index where the file system has no such ids; a failure of
// any other kind fails the step.
Result keyOf(HANDLE h, const BY_HANDLE_FILE_INFORMATION &info, win::FileKey &out)
{
    std::optional<win::FileIdInfo> given;
    FILE_ID_INFO id{};
    if (::GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id)) {
        given.emplace();
        static_assert(sizeof id.FileId.Identifier == sizeof given->id);
        std::memcpy(given->id.data(), id.FileId.Identifier, sizeof given->id);
    } else if (const DWORD error = ::GetLastError(); !win::fileIdInfoMissing(error)) {
        return system(error);
    }
    const quint64 index = (static_cast<quint64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    out = win::fileKeyOf(given, info.dwVolumeSerialNumber, index);
    return {};
}

// Both at once, for a handle: its information and its key.
Result keyOf(HANDLE h, win::FileKey &out)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info))
        return lastError();
    return keyOf(h, info, out);
}

// FILETIME counts 100 ns steps from 1601.
qint64 ticksOf(const FILETIME &t)
{
    return static_cast<qint64>((static_cast<quint64>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

Identity identityOf(const win::FileKey &key, const BY_HANDLE_FILE_INFORMATION &info)
{
    // Kept here from 1970 as on Linux, so the two systems' identities read
    // alike.
    constexpr qint64 From1601To1970 = Q_INT64_C(116444736000000000);
    const qint64 ticks = ticksOf(info.ftLastWriteTime) - From1601To1970;
    const qint64 seconds = ticks >= 0 ? ticks / 10000000 : (ticks - 9999999) / 10000000;
    const qint64 rest = ticks - seconds * 10000000;
    Identity id;
    id.device = key.volume;
    id.inode = key.low;
    id.inodeHigh = key.high;
    id.size
        = static_cast<qint64>((static_cast<quint64>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    id.modifiedSeconds = seconds;
    id.modifiedNanoseconds = rest * 100;
    return id;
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
// from or to the caller's buffer advanced by done. A range that another
// program has locked for a moment is tried again until the deadline.
template <typename Transfer>
Result wholly(Transfer transfer, Call call, std::chrono::steady_clock::time_point deadline,
    qint64 offset, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const DWORD count = static_cast<DWORD>(qMin<qint64>(size - done, 1 << 30));
        DWORD moved = 0;
        Result r = untilDeadline(deadline, call, [&]() -> std::optional<Failed> {
            OVERLAPPED o = at(static_cast<quint64>(offset + done));
            moved = 0;
            if (transfer(done, count, &o, &moved))
                return std::nullopt;
            return lastFailure();
        });
        if (!r.ok()) {
            r.transferred = done;
            return r;
        }
        if (moved == 0)
            return Result{Why::EndedEarly, 0, done};
        done += moved;
    }
    return Result{Why::None, 0, done};
}

// Windows' own words for an error code, in the user's language.
QString systemWords(DWORD error)
{
    wchar_t *text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString words = n ? fromWide(text, n) : QString();
    ::LocalFree(text);
    return words;
}

// The final path of an open file or folder: where its name leads, junctions
// and short names resolved, in the \\?\ form.
QString finalPathOf(HANDLE h)
{
    DWORD need = ::GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (need == 0)
        return {};
    std::wstring path(need, L'\0');
    need
        = ::GetFinalPathNameByHandleW(h, path.data(), need, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (need == 0 || need >= path.size())
        return {};
    return fromWide(path.data(), need);
}

// What a path leads to, and when that was last written: for a file on a
// disk only.
struct Looked {
    QString finalPath;
    QDateTime written;
};
std::optional<Looked> lookAt(const QString &given)
{
    const win::SystemPath path = win::systemPath(given, currentFolder);
    if (!path.result.ok())
        return std::nullopt;
    const HANDLE h = openForAttributes(path.path);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    std::optional<Looked> looked;
    if (kindOf(h, info).ok()) {
        constexpr qint64 From1601To1970Ms = Q_INT64_C(11644473600000);
        looked = Looked{finalPathOf(h),
            QDateTime::fromMSecsSinceEpoch(
                ticksOf(info.ftLastWriteTime) / 10000 - From1601To1970Ms)};
    }
    ::CloseHandle(h);
    if (looked && looked->finalPath.isEmpty())
        return std::nullopt;
    return looked;
}

// A folder the system names by an environment variable, as its final path
// where it can be opened.
QString systemFolder(const char *variable)
{
    const QString named = qEnvironmentVariable(variable);
    if (named.isEmpty())
        return {};
    const win::SystemPath path = win::systemPath(named, currentFolder);
    if (!path.result.ok())
        return named;
    const HANDLE h = openForAttributes(path.path);
    if (h == INVALID_HANDLE_VALUE)
        return named;
    const QString final = finalPathOf(h);
    ::CloseHandle(h);
    return final.isEmpty() ? named : final;
}

} // namespace

QString detail::describeSystem(const Result &result)
{
    if (QString phrase = win::phraseOf(result); !phrase.isEmpty())
        return phrase;
    if (result.errorNumber == 0 && result.windowsCode != 0)
        return win::quotedSystemError(result.windowsCode, systemWords(result.windowsCode));
    return {};
}

StateFile::~StateFile()
{
    endWriting();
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
    const win::SystemPath name = win::systemPath(path, currentFolder);
    if (!name.result.ok())
        return name.result;
    m_name = name.path;

    // First what it is, from its attributes alone: only a file on a disk is
    // opened for its data.
    BY_HANDLE_FILE_INFORMATION probe{};
    win::FileKey probeKey;
    {
        HANDLE h = INVALID_HANDLE_VALUE;
        if (const Result r = untilDeadline(m_deadline, Call::Attributes,
                [&]() -> std::optional<Failed> {
                    h = openForAttributes(m_name);
                    if (h == INVALID_HANDLE_VALUE)
                        return lastFailure();
                    return std::nullopt;
                });
            !r.ok())
            return win::onMissingDrive(r, m_name, driveExists);
        Result kind = kindOf(h, probe);
        if (kind.ok())
            kind = keyOf(h, probe, probeKey);
        ::CloseHandle(h);
        if (!kind.ok())
            return kind;
    }
    // "game.zst\" says game.zst is a folder; Windows would open the file
    // all the same.
    if (name.endsInSeparator)
        return Result{Why::BadName, 0};
    if (access == Access::ReadWrite && (probe.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
        return Result{Why::ReadOnly, 0};

    // For reading only, whatever comes later: a save asks for writing
    // (beginWriting) only when it has something to write.
    HANDLE h = INVALID_HANDLE_VALUE;
    if (const Result r = untilDeadline(m_deadline, Call::Open,
            [&]() -> std::optional<Failed> {
                h = ::CreateFileW(wide(m_name), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
                if (h == INVALID_HANDLE_VALUE)
                    return lastFailure();
                return std::nullopt;
            });
        !r.ok())
        return r;
    m_handle = h;

    // The same checks on the handle that reads (and that a save's writing
    // handle is opened from), in case another file took the name in between.
    BY_HANDLE_FILE_INFORMATION info{};
    if (const Result kind = kindOf(h, info); !kind.ok())
        return kind;
    win::FileKey key;
    if (const Result r = keyOf(h, info, key); !r.ok())
        return r;
    if (!(key == probeKey))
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
    return untilDeadline(m_deadline, Call::Lock, [&]() -> std::optional<Failed> {
        OVERLAPPED o = at(LockOffset);
        if (!::LockFileEx(h, flags, 0, LockLength, 0, &o))
            return lastFailure();
        m_locked = true;
        return std::nullopt;
    });
}

Result StateFile::identity(Identity &out)
{
    if (const Result r = detail::enter("check"); !r.ok())
        return r;
    return identityNow(out);
}

Result StateFile::identityAndName(Identity &out, Result &named)
{
    if (const Result r = detail::enter("check"); !r.ok())
        return r;
    if (const Result r = identityNow(out); !r.ok())
        return r;
    named = stillNamed();
    return {};
}

Result StateFile::identityNow(Identity &out)
{
    // While a save writes, its length from the handle that writes: on a
    // share the reading handle's may lag behind the writes.
    const HANDLE h = handleOf(m_writer ? m_writer : m_handle);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info))
        return lastError();
    win::FileKey key;
    if (const Result r = keyOf(h, info, key); !r.ok())
        return r;
    out = identityOf(key, info);
    return {};
}

Result StateFile::stillNamed()
{
    const HANDLE mine = handleOf(m_handle);
    // A deleted file keeps its name until its last handle closes, but the
    // name no longer leads to it.
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(mine, FileStandardInfo, &standard, sizeof standard))
        return lastError();
    if (standard.DeletePending)
        return Result{Why::Gone, 0};
    win::FileKey mineKey;
    if (const Result r = keyOf(mine, mineKey); !r.ok())
        return r;

    HANDLE h = INVALID_HANDLE_VALUE;
    const Result found
        = untilDeadline(m_deadline, Call::Attributes, [&]() -> std::optional<Failed> {
              h = openForAttributes(m_name);
              if (h == INVALID_HANDLE_VALUE)
                  return lastFailure();
              return std::nullopt;
          });
    if (!found.ok()) {
        // No longer at the path: renamed or moved away.
        if (found.why == Why::System && found.errorNumber == ENOENT)
            return Result{Why::Gone, 0};
        return found;
    }
    win::FileKey namedKey;
    const Result got = keyOf(h, namedKey);
    ::CloseHandle(h);
    if (!got.ok())
        return got;
    if (!(mineKey == namedKey))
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
        Call::Read, m_deadline, offset, size);
}

Result StateFile::beginWriting()
{
    if (m_writer)
        return {};
    // The same file through the handle that reads it. On a local disk that
    // is so; on a network share ReOpenFile sends the name to the server
    // again, so a file put in its place since the check would receive the
    // writes (and would not be the file this handle locked).
    HANDLE w = INVALID_HANDLE_VALUE;
    if (const Result r = untilDeadline(m_deadline, Call::ReOpenForWriting,
            [&]() -> std::optional<Failed> {
                w = ::ReOpenFile(handleOf(m_handle), GENERIC_WRITE, ShareAll, 0);
                if (w == INVALID_HANDLE_VALUE)
                    return lastFailure();
                return std::nullopt;
            });
        !r.ok())
        return r;
    // Both ids by the same call, so that they compare: ReFS's 64-bit index
    // is not unique, its 128-bit id is.
    win::FileKey reading;
    win::FileKey writing;
    Result same = keyOf(handleOf(m_handle), reading);
    if (same.ok())
        same = keyOf(w, writing);
    if (same.ok())
        same = win::sameFileForWriting(reading, writing);
    if (!same.ok()) {
        ::CloseHandle(w);
        return same;
    }
    m_writer = w;
    return {};
}

void StateFile::endWriting()
{
    if (m_writer)
        ::CloseHandle(handleOf(m_writer));
    m_writer = nullptr;
}

Result StateFile::writeAt(qint64 offset, const char *data, qint64 size)
{
    if (const Result r = beginWriting(); !r.ok())
        return r;
    if (const Result r = detail::enter("write"); !r.ok())
        return r;
    const HANDLE w = handleOf(m_writer);
    return wholly([&](qint64 done, DWORD count, OVERLAPPED *o,
                      DWORD *moved) { return ::WriteFile(w, data + done, count, moved, o) != 0; },
        Call::Write, m_deadline, offset, size);
}

Result StateFile::flush()
{
    if (const Result r = detail::enter("flush"); !r.ok())
        return r;
    // FlushFileBuffers needs a handle that may write.
    if (const Result r = beginWriting(); !r.ok())
        return r;
    if (!::FlushFileBuffers(handleOf(m_writer)))
        return lastError();
    return {};
}

std::optional<VirtualStoreCopy> virtualStoreCopyOf(const QString &path)
{
    const std::optional<Looked> file = lookAt(path);
    if (!file)
        return std::nullopt;
    const win::VirtualStoreFolders folders{systemFolder("ProgramFiles"),
        systemFolder("ProgramFiles(x86)"), systemFolder("windir"), systemFolder("LOCALAPPDATA"),
        systemFolder("ProgramData")};
    const std::optional<QString> copyPath = win::virtualStoreCopyPath(file->finalPath, folders);
    if (!copyPath)
        return std::nullopt;
    const std::optional<Looked> copy = lookAt(*copyPath);
    if (!copy)
        return std::nullopt;
    return VirtualStoreCopy{win::plainForm(file->finalPath), win::plainForm(copy->finalPath),
        file->written.toLocalTime(), copy->written.toLocalTime()};
}

} // namespace tln::file
