#pragma once
// Another copy of the editor holding its lock on a save state, taken here with
// the system's own calls as any copy of the editor takes it: on Linux an
// open-file-description lock over the whole file, on Windows a byte-range
// lock on the one byte at 1 GiB (Windows' locks are mandatory, so editors
// keep theirs far past the data). Its own open file, closed when it goes.
// Header only, for the tests that pit two editors against each other.

#include <QFile>
#include <QString>
#include <QtGlobal>

#ifdef _WIN32
#include "windowsfiles.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <utility>

namespace tln::testing {

class EditorLock {
public:
    enum class Kind { Shared, Exclusive };

    // Opens path for reading and writing and takes the lock without waiting;
    // held() says whether both worked.
    EditorLock(const QString &path, Kind kind)
    {
#ifdef _WIN32
        m_handle = ::CreateFileW(windowsPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE)
            return;
        OVERLAPPED at = lockByte();
        m_held = ::LockFileEx(m_handle,
            LOCKFILE_FAIL_IMMEDIATELY | (kind == Kind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0), 0,
            1, 0, &at);
#else
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        if (m_fd < 0)
            return;
        struct flock whole = {};
        whole.l_type = kind == Kind::Exclusive ? F_WRLCK : F_RDLCK;
        whole.l_whence = SEEK_SET; // l_start 0 and l_len 0: the whole file, however long
        m_held = ::fcntl(m_fd, F_OFD_SETLK, &whole) == 0;
#endif
    }
    ~EditorLock()
    {
        release();
    }
    EditorLock(const EditorLock &) = delete;
    EditorLock &operator=(const EditorLock &) = delete;

    bool held() const
    {
        return m_held;
    }

    // Where every copy of the editor keeps its lock on Windows.
    static constexpr quint64 WindowsByte = Q_UINT64_C(1) << 30;

    // Drops the lock and closes the file, as the other editor does when its
    // load or save is over.
    void release()
    {
#ifdef _WIN32
        if (m_handle == INVALID_HANDLE_VALUE)
            return;
        if (m_held) {
            OVERLAPPED at = lockByte();
            ::UnlockFileEx(m_handle, 0, 1, 0, &at);
        }
        ::CloseHandle(std::exchange(m_handle, INVALID_HANDLE_VALUE));
#else
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
#endif
        m_held = false;
    }

private:
#ifdef _WIN32
    static OVERLAPPED lockByte()
    {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(WindowsByte);
        at.OffsetHigh = static_cast<DWORD>(WindowsByte >> 32);
        return at;
    }
    HANDLE m_handle = INVALID_HANDLE_VALUE;
#else
    int m_fd = -1;
#endif
    bool m_held = false;
};

} // namespace tln::testing
