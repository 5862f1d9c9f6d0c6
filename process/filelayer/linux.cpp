// The file layer on Linux: the steps of filelayer.h in POSIX and Linux calls.

#include "common.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace tln::file {

namespace {

Result system(int errorNumber)
{
    return Result{Why::System, errorNumber};
}

Identity identityOf(const struct stat &st)
{
    return Identity{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino),
        static_cast<qint64>(st.st_size), static_cast<qint64>(st.st_mtim.tv_sec),
        static_cast<qint64>(st.st_mtim.tv_nsec)};
}

bool anyWriteBit(const struct stat &st)
{
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Repeats a positioned read or write until size bytes are done. call(done,
// count, at) transfers count bytes at file offset at, from or to the
// caller's buffer advanced by done.
template <typename Call> Result wholly(Call call, qint64 offset, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n
            = call(done, static_cast<size_t>(size - done), static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Result{Why::System, errno, done};
        if (n == 0)
            return Result{Why::EndedEarly, 0, done};
        done += n;
    }
    return Result{Why::None, 0, done};
}

Result kindOf(const struct stat &st)
{
    if (S_ISREG(st.st_mode))
        return {};
    if (S_ISDIR(st.st_mode))
        return Result{Why::Folder, 0};
    if (S_ISFIFO(st.st_mode))
        return Result{Why::Fifo, 0};
    if (S_ISSOCK(st.st_mode))
        return Result{Why::Socket, 0};
    return Result{Why::Device, 0};
}

// Closes a descriptor when it goes, on every path.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

bool sameInode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Qt reads a file name whose bytes are no UTF-8 with U+FFFD in place of each
// bad byte, and encoding that text again gives other bytes: the name would
// open another file, or none. Such a name is refused when the folder holds
// a name that reads as the same text but is not the same bytes.
bool namesAnotherFile(const QString &path, const QByteArray &encoded)
{
    if (!path.contains(QChar(QChar::ReplacementCharacter)))
        return false;
    const qsizetype slash = encoded.lastIndexOf('/');
    const QByteArray folder
        = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : encoded.left(slash));
    const QByteArray leaf = encoded.mid(slash + 1);
    const QString leafText = QFile::decodeName(leaf);
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.constData()), ::closedir);
    if (!dir)
        return false; // the open that follows says why the folder cannot be read
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name != leaf && QFile::decodeName(name) == leafText)
            return true;
    }
    return false;
}

// Linux emulates flock() with byte-range locks on NFS and SMB, which the
// open-file-description lock already meets there; on SMB the two would even
// conflict with each other.
bool flockIsEmulated(int fd)
{
    struct statfs fs = {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    constexpr long SmbSuper = 0xFE534D42; // SMB2_SUPER_MAGIC, not in every header
    constexpr long CifsSuper = 0xFF534D42; // CIFS_SUPER_MAGIC
    const auto type = static_cast<long>(fs.f_type);
    return type == NFS_SUPER_MAGIC || type == SMB_SUPER_MAGIC || type == SmbSuper
        || type == CifsSuper;
}

// Whether the path names the file of that device and inode: Gone when it
// names none, Replaced when another; named is what it names.
Result lookUp(const QByteArray &name, quint64 device, quint64 inode, struct stat &named)
{
    if (::stat(name.constData(), &named) != 0)
        return errno == ENOENT ? Result{Why::Gone, 0} : system(errno);
    if (named.st_dev != device || named.st_ino != inode)
        return Result{Why::Replaced, 0};
    return {};
}

} // namespace

QString detail::describeSystem(const Result &result)
{
    switch (result.errorNumber) {
    case EISDIR:
        return QStringLiteral("it is a folder, not a save state");
    case EROFS:
        return QStringLiteral("the file may only be read (its file system is read-only)");
    case EDQUOT:
        return QStringLiteral("the disk quota is used up");
    case ETXTBSY:
        return QStringLiteral("the file is in use by a running program; try again");
    default:
        return {};
    }
}

StateFile::~StateFile()
{
    if (m_fd >= 0)
        ::close(m_fd); // also drops the lock, which belongs to this descriptor
}

Result StateFile::open(const QString &path, Access access)
{
    if (const Result r = detail::enter("open"); !r.ok())
        return r;
    m_deadline = std::chrono::steady_clock::now() + detail::HoldWait;
    // A name with a NUL would be cut short, and one that does not come back
    // the same from the system's encoding would open some other file.
    if (path.contains(QChar(u'\0')))
        return Result{Why::BadName, 0};
    // Qt encodes names in UTF-8 here, which gives any valid UTF-16 text back
    // the same, so only a lone surrogate fails to come back.
    if (!path.isValidUtf16())
        return Result{Why::BadName, 0};
    m_name = QFile::encodeName(path);
    if (namesAnotherFile(path, m_name))
        return Result{Why::BadName, 0};

    // First only name what the path leads to, without opening it: opening a
    // pipe would wake a program waiting to write into it, and opening a
    // device runs its driver. O_PATH follows links, as a plain open does.
    Descriptor named{::open(m_name.constData(), O_PATH | O_CLOEXEC)};
    if (named.fd < 0)
        return system(errno);
    struct stat before = {};
    if (::fstat(named.fd, &before) != 0)
        return system(errno);
    if (const Result kind = kindOf(before); !kind.ok())
        return kind;
    // Even the superuser, who may write anything, leaves alone a file that
    // was marked read-only.
    if (access == Access::ReadWrite && !anyWriteBit(before))
        return Result{Why::ReadOnly, 0};

    // Then open that very file through its descriptor, so nothing put in
    // its place meanwhile is opened. No O_CREAT: a missing file stays missing.
    // O_NONBLOCK keeps the open from waiting for another program to let go
    // of a lease on the file (Samba holds them): it fails at once instead,
    // and is tried again until the deadline.
    const int flags
        = (access == Access::ReadWrite ? O_RDWR : O_RDONLY) | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    // The folder of this program's descriptors is opened once and kept for
    // the program's life, so that each open looks up one name there rather
    // than the whole path /proc/self/fd/N.
    static const int descriptors = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const QByteArray self = QByteArray::number(named.fd);
    Descriptor opened;
    bool byName = false; // opened by its name again, not through the descriptor
    const Result reopened
        = detail::retryUntil(m_deadline, Result{Why::Held, 0}, [&]() -> std::optional<Result> {
              if (descriptors >= 0) {
                  opened.fd = ::openat(descriptors, self.constData(), flags);
              } else {
                  // No /proc: open the name again, and make sure below that it
                  // is still the file that was looked at.
                  byName = true;
                  opened.fd = ::open(m_name.constData(), flags);
              }
              if (opened.fd >= 0)
                  return Result{};
              if (errno == EWOULDBLOCK || errno == EINTR)
                  return std::nullopt;
              if (errno == EROFS)
                  return Result{Why::ReadOnly, EROFS};
              return system(errno);
          });
    if (!reopened.ok())
        return reopened;
    if (byName) {
        struct stat st = {};
        if (::fstat(opened.fd, &st) != 0)
            return system(errno);
        if (!sameInode(st, before))
            return Result{Why::Replaced, 0};
    }
    // Reads and writes wait as usual. F_SETFL changes only the status flags,
    // so the flags of the open, less O_NONBLOCK, need no F_GETFL first.
    if (::fcntl(opened.fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
        return system(errno);
    m_device = before.st_dev;
    m_inode = before.st_ino;
    m_fd = opened.release();
    return {};
}

Result StateFile::lock(LockKind kind)
{
    if (const Result r = detail::enter("lock"); !r.ok())
        return r;
    struct flock lock = {};
    lock.l_type = kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // the whole file, however long
    // An open-file-description lock belongs to this descriptor alone, so
    // another open of the same file in this program cannot lift it by closing.
    // It meets other programs' fcntl() and lockf() locks.
    const Result byteRange
        = detail::retryUntil(m_deadline, Result{Why::Locked, 0}, [&]() -> std::optional<Result> {
              if (::fcntl(m_fd, F_OFD_SETLK, &lock) == 0)
                  return Result{};
              const int err = errno;
              if (err != EAGAIN && err != EACCES && err != EINTR)
                  return system(err);
              return std::nullopt;
          });
    if (!byteRange.ok() || flockIsEmulated(m_fd))
        return byteRange;
    // flock() locks are a kind of their own on Linux, unseen by the one
    // above: a program that locks with flock() is waited for too.
    const int operation = (kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    return detail::retryUntil(m_deadline, Result{Why::Locked, 0}, [&]() -> std::optional<Result> {
        if (::flock(m_fd, operation) == 0)
            return Result{};
        if (errno != EWOULDBLOCK && errno != EINTR)
            return system(errno);
        return std::nullopt;
    });
}

Result StateFile::identity(Identity &out)
{
    if (const Result r = detail::enter("check"); !r.ok())
        return r;
    struct stat st = {};
    if (::fstat(m_fd, &st) != 0)
        return system(errno);
    out = identityOf(st);
    return {};
}

Result StateFile::identityAndName(Identity &out, Result &named)
{
    if (const Result r = detail::enter("check"); !r.ok())
        return r;
    // While the path names the opened file, its look at the path is a look
    // at the file: one call, not two.
    struct stat st = {};
    named = lookUp(m_name, m_device, m_inode, st);
    if (!named.ok() && ::fstat(m_fd, &st) != 0)
        return system(errno);
    out = identityOf(st);
    return {};
}

Result StateFile::readAt(qint64 offset, char *data, qint64 size)
{
    if (const Result r = detail::enter("read"); !r.ok())
        return r;
    return wholly(
        [&](qint64 done, size_t count, off_t at) { return ::pread(m_fd, data + done, count, at); },
        offset, size);
}

// The descriptor of a save is open for writing from the start: Linux has
// no share modes that another program could be kept out by.
Result StateFile::beginWriting()
{
    return {};
}

void StateFile::endWriting()
{
}

Result StateFile::writeAt(qint64 offset, const char *data, qint64 size)
{
    if (const Result r = detail::enter("write"); !r.ok())
        return r;
    return wholly(
        [&](qint64 done, size_t count, off_t at) { return ::pwrite(m_fd, data + done, count, at); },
        offset, size);
}

Result StateFile::flush()
{
    if (const Result r = detail::enter("flush"); !r.ok())
        return r;
    if (::fdatasync(m_fd) != 0)
        return system(errno);
    return {};
}

// Linux keeps no copies of files for older programs.
std::optional<VirtualStoreCopy> virtualStoreCopyOf(const QString &)
{
    return std::nullopt;
}

} // namespace tln::file
