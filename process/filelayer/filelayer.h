#pragma once
// The file layer: the only place where the core talks to the operating
// system. A save state is opened once, checked on the opened descriptor,
// locked, read and written at offsets, flushed and closed; every call answers
// with a reason instead of throwing, so loading and saving read as a list of
// steps. The rest of the core stays free of system headers.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

namespace tln::file {

// Why a step failed. System carries the operating system's error number
// (or Windows' own code); the others are checks the layer makes itself.
enum class Why {
    None,
    System, // errorNumber says what the call reported
    BadName, // the name cannot be handed to the system exactly as given
    Folder,
    Fifo, // a named pipe
    Device,
    Socket,
    ReadOnly, // no write permission bit is set, or the file system is read-only
    Locked, // another program (perhaps another copy of the editor) holds a lock on it
    EndedEarly, // a read or write stopped short of the bytes asked for
    Replaced, // another file now stands at the path
    Gone, // the path names no file: the opened file was moved away or deleted
    Held, // another program has the file open and has not let go of it yet: hold says how
    NoDrive, // the path's drive letter names no drive (Windows)
};

// How another program holds the file, as far as the system tells: Linux
// says only that a lease is not let go of; Windows says what the holder
// keeps others from.
enum class Hold {
    Unknown,
    DeniesReading, // opened without letting others read
    DeniesWriting, // opened without letting others write
    LocksReading, // locked the range being read
    LocksWriting, // locked the range being written
    Deleting, // deleting or replacing it; no one may open it until it lets go
};

struct Result {
    Why why = Why::None;
    // With System: the errno value that says the reason; 0 on Windows when
    // no errno value says what Windows said (windowsCode then does).
    int errorNumber = 0;
    qint64 transferred = 0; // bytes a read or write moved before it stopped
    Hold hold = Hold::Unknown; // with Held
    quint32 windowsCode = 0; // with System on Windows, where errorNumber is 0

    bool ok() const { return why == Why::None; }
    // The path no longer leads to the opened file: another file stands
    // there, or none does.
    bool gone() const { return why == Why::Replaced || why == Why::Gone; }
};

// A lowercase phrase for the message that follows a colon: "there is no such
// file", "permission denied", "the path holds a loop of links".
QString describe(const Result &result);

// Who a file is, as far as a change by another program can tell: the same
// file at the same length, last written at the same moment.
struct Identity {
    // Which file: on Linux the device and the inode; on Windows the volume's
    // serial number and the 128-bit file id, its upper half in inodeHigh
    // (zero where the file system gives a 64-bit index only).
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    quint64 inodeHigh = 0;

    bool sameFileAs(const Identity &other) const
    {
        return device == other.device && inode == other.inode && inodeHigh == other.inodeHigh;
    }
    friend bool operator==(const Identity &, const Identity &) = default;
};

// An open save state. Closing (and so dropping its lock) happens when the
// object goes, on every path.
class StateFile {
public:
    enum class Access { Read, ReadWrite };

    StateFile() = default;
    ~StateFile();
    StateFile(const StateFile &) = delete;
    StateFile &operator=(const StateFile &) = delete;

    // Opens an existing regular file; never creates one. What the path
    // names is looked at first: a folder, pipe, device or socket is refused
    // by its kind without being opened for reading or writing.
    Result open(const QString &path, Access access);

    // Advisory locks on the whole file: shared for a load, exclusive for a
    // save, so that a load never sees half of a save by another copy of the
    // editor and two copies never save at once; a program that locks the
    // file with any of the system's kinds of lock is waited for too. Waits for a lock that is
    // held to go, until the deadline the open set.
    enum class LockKind { Shared, Exclusive };
    Result lock(LockKind kind);

    // The opened file as it is now.
    Result identity(Identity &out);
    // The last look of a save, one step: the file as identity() gives it
    // (the result says why it could not be looked at), and in named whether
    // the path still names it: Replaced when another file now stands there,
    // Gone when none does (on Windows also when the opened file is being
    // deleted, which keeps its name until it is closed). On Linux one look
    // at the path tells both while it still names the file.
    Result identityAndName(Identity &out, Result &named);

    Result readAt(qint64 offset, char *data, qint64 size);

    // A file opened for ReadWrite is written only between these two. On
    // Windows the open, the lock and the reads use a handle that asks only
    // for reading (so a game that lets others read but not write is kept out
    // only while a save writes); beginWriting() then gets a handle for
    // writing to the same file, without looking the path up again, waiting
    // for another program's moment like the open, and endWriting() closes
    // it. On Linux the descriptor is open for writing from the start and
    // both do nothing.
    Result beginWriting();
    void endWriting();
    // Writes all size bytes at offset, continuing a short write. A file that
    // another program cut short meanwhile is made long again by it; the save
    // finds that when it reads back.
    Result writeAt(qint64 offset, const char *data, qint64 size);
    // Forces written bytes to the disk.
    Result flush();

private:
    // Set when open() begins: the open and the locks wait for other
    // programs until then, together.
    std::chrono::steady_clock::time_point m_deadline{};
#ifdef _WIN32
    void *m_handle = nullptr; // a HANDLE for reading; null until open succeeds
    void *m_writer = nullptr; // a HANDLE for writing, between beginWriting and endWriting
    QString m_name; // the path in Windows' exact \\?\ form
    bool m_locked = false;
    // The two halves of identityAndName(), without a step of their own.
    Result identityNow(Identity &out);
    Result stillNamed();
#else
    int m_fd = -1;
    QByteArray m_name;
    // The opened file, to tell whether the path still names it.
    quint64 m_device = 0;
    quint64 m_inode = 0;
#endif
};

// Windows keeps the writes of an older program (a 32-bit one without a
// manifest) into %ProgramFiles%, %ProgramFiles(x86)%, %ProgramData% or
// %windir% in a copy of the file under %LOCALAPPDATA%\VirtualStore, which
// that program then reads instead. The file at path and such a copy of it,
// when it has one; nothing on other systems, and nothing when either cannot
// be looked at.
struct VirtualStoreCopy {
    QString file; // the file's final path, in Windows' plain form
    QString copy;
    QDateTime fileWritten; // last-write times, local
    QDateTime copyWritten;
};
std::optional<VirtualStoreCopy> virtualStoreCopyOf(const QString &path);

// The single test hook of the core: every step above calls it first with the
// step's name ("open", "lock", "check", "read", "write", "flush"). Returning
// false fails the step as an input/output error would. A test can also act
// there as another program would, between two steps. Unset in the program.
using StepHook = std::function<bool(std::string_view step)>;
void setStepHook(StepHook hook);

} // namespace tln::file
