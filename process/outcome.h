#pragma once
// The result of loading or saving, as a value: what happened, what the file
// holds now and why. The routines never throw and never end the program; the
// sentence a user reads is made from these facts in one place, text().

#include "filelayer/filelayer.h"
#include "statebytes.h"

#include <QString>

#include <optional>

namespace tln {

// The file as a load or a save saw it under its lock: which file it was and
// the bytes the editor reads. A save compares the file with the baseline
// taken when it was loaded, to notice what another program (the game)
// changed in the meantime.
struct Baseline {
    file::Identity identity;
    StateBytes bytes;
    // Values whose bytes may be the editor's own unchecked write: a write
    // reached them and the file could not be read back, or read neither as
    // before nor as saved. A later save does not ask about them.
    ValueSet unknown;

    friend bool operator==(const Baseline &, const Baseline &) = default;
};

// Compression formats a file named .zst may really be in; none of them is a
// save state. Zstandard and LZ4 share their skippable frames, so a file that
// begins with one is either.
enum class Compression { None, Zstandard, ZstandardOrLz4, Lz4, Gzip, Xz, Bzip2, Zip };

// What a save finds in the file after its writes, value by value, against
// what it meant to leave there. Values are places in ValueSpans; the user's
// edits are the values the save meant to change.
struct Found {
    ValueSet stored; // edits the file holds as saved
    ValueSet waiting; // edits the file does not hold: they stay in their boxes
    ValueSet others; // values not edited that now hold something else
    bool between = false; // bytes between the values differ from what the save left
    bool tooShort = false; // the file now ends before the values: nothing can be shown
    bool unread = false; // it could not be read back: nothing is known but what was written
    ValueSet unchecked; // unread: the edits a write reached
    qint64 sizeBefore = 0; // the file's length when the save began
    StateBytes now; // what the file holds (meaningful when known())
    file::Identity identity; // the file as read back, with its length then

    // The file's length after the save read it back.
    qint64 sizeNow() const { return identity.size; }

    // Whether the values read back can be shown.
    bool known() const { return !tooShort && !unread; }
    // Whether the file is exactly as the save left it.
    bool asSaved() const
    {
        return known() && waiting.none() && others.none() && !between && sizeNow() == sizeBefore;
    }
    // Whether, after a failed save, the file was checked to hold what it held before.
    bool unchanged() const
    {
        return known() && stored.none() && others.none() && !between && sizeNow() == sizeBefore;
    }
};

class Outcome {
public:
    enum class Action { Load, Save };

    // What became of a load or save; the status follows from the problem.
    enum class Problem {
        None, // done: the file was read, or stored and read back as written
        NoFile, // the path was empty: nothing was touched
        // Refusals: nothing was written.
        File, // a step of the file layer failed: cause()
        TooShort, // size() bytes, too short for a save state (sizeBefore(): at the load)
        Compressed, // compression() names the format
        // After the writes.
        NotAsSaved, // the file is not as the save left it: found()
        WriteFailed, // a write or the flush failed: cause(), then found()
        NotReadBack, // written, but it could not be read back to check: cause(), found()
        GoneAfterWrite, // cause(): the path leads elsewhere; the values went into the file itself
        // The question: what a save would overwrite changed since the load,
        // and it wrote nothing.
        ValuesChanged, // values() were changed by another program
        OtherFile, // another file, on the same device, now stands at the path
        OtherDevice, // the path names a file on another device (or the disk was mounted again)
    };
    enum class Status { Done, NoFile, Failed, Changed };

    Outcome() = default;
    Outcome(Action action, QString path) : m_action(action), m_path(std::move(path)) { }

    Status status() const;
    bool ok() const { return m_problem == Problem::None; }
    bool failed() const { return status() == Status::Failed; }
    Action action() const { return m_action; }
    const QString &path() const { return m_path; }
    Problem problem() const { return m_problem; }
    // The file layer's reason for File, WriteFailed, NotReadBack and
    // GoneAfterWrite.
    const file::Result &cause() const { return m_cause; }
    // ValuesChanged: the values another program changed.
    ValueSet values() const { return m_values; }
    // After the writes: what the file holds, value by value.
    const Found &found() const { return m_found; }
    qint64 size() const { return m_size; }
    // TooShort on a save: the file's length when it was loaded (0 if unknown).
    qint64 sizeBefore() const { return m_sizeBefore; }
    Compression compression() const { return m_compression; }
    // What the file holds, read under the lock: for a load, the file; for
    // the question, the state it is about (the snapshot a Yes agrees to);
    // after a save that wrote (or tried to), what the next save compares
    // with, value by value.
    const std::optional<Baseline> &baseline() const { return m_baseline; }

    // On Windows, the VirtualStore copy that an older game may read and
    // write instead of the file: looked for after a load, and after a save
    // refused for permission.
    const std::optional<file::VirtualStoreCopy> &virtualStoreCopy() const { return m_copy; }

    // The sentences for the user, naming the file once; empty for Done and
    // NoFile.
    QString message() const;
    // What the user should know after a load that worked: that the file has
    // a VirtualStore copy. Empty when there is nothing to say.
    QString notice() const;

    // --- Building one, for the routines ---
    Outcome &problem(Problem p)
    {
        m_problem = p;
        return *this;
    }
    Outcome &cause(file::Result r)
    {
        m_cause = r;
        return *this;
    }
    Outcome &values(ValueSet v)
    {
        m_values = v;
        return *this;
    }
    Outcome &found(const Found &f)
    {
        m_found = f;
        return *this;
    }
    Outcome &size(qint64 n, qint64 before = 0)
    {
        m_size = n;
        m_sizeBefore = before;
        return *this;
    }
    Outcome &compression(Compression c)
    {
        m_compression = c;
        return *this;
    }
    Outcome &baseline(const Baseline &b)
    {
        m_baseline = b;
        return *this;
    }
    Outcome &virtualStoreCopy(std::optional<file::VirtualStoreCopy> copy)
    {
        m_copy = std::move(copy);
        return *this;
    }

private:
    Action m_action = Action::Load;
    QString m_path;
    Problem m_problem = Problem::None;
    file::Result m_cause;
    ValueSet m_values;
    Found m_found;
    qint64 m_size = 0;
    qint64 m_sizeBefore = 0;
    Compression m_compression = Compression::None;
    std::optional<Baseline> m_baseline;
    std::optional<file::VirtualStoreCopy> m_copy;
};

} // namespace tln
