#include "filelayer.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tln::file {

namespace {

StepHook &hook()
{
    static StepHook h;
    return h;
}

Result system(int errorNumber)
{
    return Result{Why::System, errorNumber};
}

// Runs the hook for a step; a step the hook fails reports an I/O error.
Result enter(std::string_view step)
{
    if (hook() && !hook()(step))
        return system(EIO);
    return {};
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
    for (qint64 done = 0; done < size;) {
        const ssize_t n
            = call(done, static_cast<size_t>(size - done), static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return system(errno);
        if (n == 0)
            return Result{Why::EndedEarly, 0};
        done += n;
    }
    return {};
}

Result kindOf(const struct stat &st)
{
    if (S_ISDIR(st.st_mode))
        return Result{Why::Folder, 0};
    if (!S_ISREG(st.st_mode))
        return Result{Why::NotRegular, 0};
    return {};
}

} // namespace

void setStepHook(StepHook h)
{
    hook() = std::move(h);
}

QString describe(const Result &result)
{
    switch (result.why) {
    case Why::None:
        return QStringLiteral("no error");
    case Why::BadName:
        return QStringLiteral("its name cannot be passed to the system exactly as it is written");
    case Why::Folder:
        return QStringLiteral("it is a folder, not a save state");
    case Why::NotRegular:
        return QStringLiteral("it is not a regular file (a device, pipe or socket)");
    case Why::ReadOnly:
        return QStringLiteral("the file may only be read");
    case Why::Locked:
        return QStringLiteral("another copy of the editor is saving it; try again");
    case Why::EndedEarly:
        return QStringLiteral("the file ended early, so another program may be writing it");
    case Why::CutShort:
        return QStringLiteral("another program cut the file short while it was being saved");
    case Why::Replaced:
        return QStringLiteral("another program replaced the file while it was being saved");
    case Why::System:
        break;
    }
    switch (result.errorNumber) {
    case ENOENT:
        return QStringLiteral("there is no such file");
    case ENOTDIR:
        return QStringLiteral("a part of the path is not a folder");
    case ELOOP:
        return QStringLiteral("the path holds a loop of links");
    case ENAMETOOLONG:
        return QStringLiteral("the name is too long");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    case EISDIR:
        return QStringLiteral("it is a folder, not a save state");
    case EROFS:
        return QStringLiteral("the file may only be read (its file system is read-only)");
    case ENOSPC:
        return QStringLiteral("no space left on device");
    case EDQUOT:
        return QStringLiteral("the disk quota is used up");
    case EIO:
        return QStringLiteral("input/output error");
    case ETXTBSY:
        return QStringLiteral("the file is in use by a running program");
    default:
        break;
    }
    QString text = QString::fromLocal8Bit(std::strerror(result.errorNumber));
    if (text.size() > 1 && text[0].isUpper() && text[1].isLower())
        text[0] = text[0].toLower();
    return text;
}

StateFile::~StateFile()
{
    if (m_fd >= 0)
        ::close(m_fd); // also drops the lock, which belongs to this descriptor
}

Result StateFile::open(const QString &path, Access access)
{
    if (const Result r = enter("open"); !r.ok())
        return r;
    // A name with a NUL would be cut short, and one that came from bytes that
    // are not valid text holds U+FFFD: either would open some other file.
    if (path.contains(QChar(u'\0')) || path.contains(QChar(QChar::ReplacementCharacter)))
        return Result{Why::BadName, 0};
    m_name = QFile::encodeName(path);
    if (QFile::decodeName(m_name) != path)
        return Result{Why::BadName, 0};

    // No O_CREAT: a missing file stays missing. O_NONBLOCK: opening a pipe
    // or a device returns at once instead of waiting for a writer.
    const int flags
        = (access == Access::ReadWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = ::open(m_name.constData(), flags);
    if (fd < 0) {
        const int err = errno;
        // Tell a read-only file from one this user may not open at all.
        struct stat st { };
        if (access == Access::ReadWrite && err == EACCES && ::stat(m_name.constData(), &st) == 0
            && S_ISREG(st.st_mode) && !anyWriteBit(st))
            return Result{Why::ReadOnly, 0};
        if (err == EROFS)
            return Result{Why::ReadOnly, EROFS};
        return system(err);
    }
    m_fd = fd;

    struct stat st { };
    if (::fstat(m_fd, &st) != 0)
        return system(errno);
    if (const Result kind = kindOf(st); !kind.ok())
        return kind;
    // Even the superuser, who may write anything, leaves alone a file that
    // was marked read-only.
    if (access == Access::ReadWrite && !anyWriteBit(st))
        return Result{Why::ReadOnly, 0};
    // Reads and writes of a regular file never wait anyway; make it plain.
    const int fl = ::fcntl(m_fd, F_GETFL);
    if (fl == -1 || ::fcntl(m_fd, F_SETFL, fl & ~O_NONBLOCK) == -1)
        return system(errno);
    return {};
}

Result StateFile::lockForSaving()
{
    if (const Result r = enter("lock"); !r.ok())
        return r;
    struct flock lock { };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // the whole file, however long
    // An open-file-description lock belongs to this descriptor alone, so a
    // second open in this same program (the reload) cannot lift it by closing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        if (::fcntl(m_fd, F_OFD_SETLK, &lock) == 0)
            return {};
        const int err = errno;
        if (err != EAGAIN && err != EACCES && err != EINTR)
            return system(err);
        if (std::chrono::steady_clock::now() >= deadline)
            return Result{Why::Locked, 0};
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

Result StateFile::identity(Identity &out)
{
    if (const Result r = enter("check"); !r.ok())
        return r;
    struct stat st { };
    if (::fstat(m_fd, &st) != 0)
        return system(errno);
    out = identityOf(st);
    return {};
}

Result StateFile::checkStillNamed()
{
    if (const Result r = enter("check"); !r.ok())
        return r;
    struct stat mine { };
    struct stat named { };
    if (::fstat(m_fd, &mine) != 0)
        return system(errno);
    if (::stat(m_name.constData(), &named) != 0) {
        if (errno == ENOENT)
            return Result{Why::Replaced, 0};
        return system(errno);
    }
    if (mine.st_dev != named.st_dev || mine.st_ino != named.st_ino)
        return Result{Why::Replaced, 0};
    return {};
}

Result StateFile::readAt(qint64 offset, char *data, qint64 size)
{
    if (const Result r = enter("read"); !r.ok())
        return r;
    return wholly(
        [&](qint64 done, size_t count, off_t at) { return ::pread(m_fd, data + done, count, at); },
        offset, size);
}

Result StateFile::writeAt(qint64 offset, const char *data, qint64 size)
{
    if (const Result r = enter("write"); !r.ok())
        return r;
    // A write past the end would make the file longer: refuse it if the file
    // was cut short since it was checked.
    struct stat st { };
    if (::fstat(m_fd, &st) != 0)
        return system(errno);
    if (st.st_size < offset + size)
        return Result{Why::CutShort, 0};
    return wholly(
        [&](qint64 done, size_t count, off_t at) { return ::pwrite(m_fd, data + done, count, at); },
        offset, size);
}

Result StateFile::flush()
{
    if (const Result r = enter("flush"); !r.ok())
        return r;
    if (::fdatasync(m_fd) != 0)
        return system(errno);
    return {};
}

} // namespace tln::file
