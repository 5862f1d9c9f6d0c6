#pragma once
// The result of loading or saving, as a value: what happened, what the file
// holds now and why. The routines never throw and never end the program; the
// sentence a user reads is made from these facts in one place, text().

#include "filelayer.h"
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

    friend bool operator==(const Baseline &, const Baseline &) = default;
};

// Compression formats a file named .zst may really be in; none of them is a
// save state.
enum class Compression { None, Zstandard, Gzip, Xz, Bzip2, Zip };

class Outcome {
public:
    enum class Status {
        Done, // the file was read or stored
        NoFile, // the path was empty: nothing was touched
        Failed, // problem() and cause() say why, holds() what the file holds
        Changed, // a save found what it would overwrite changed since it was loaded, and wrote
                 // nothing
    };
    enum class Action { Load, Save };

    // Why a load or save did not finish as asked.
    enum class Problem {
        None,
        File, // a step of the file layer failed: cause()
        TooShort, // size() bytes, shorter than any save state
        Compressed, // compression() names the format
        NotReadBack, // the save was stored, but reading it back failed: cause()
        ReplacedAfterWrite, // the values went into a file the path no longer names
        ValuesChanged, // Changed: values() were changed by another program
        OtherFile, // Changed: the path now names another file than the one loaded
    };

    // What the file holds after a failed save.
    enum class Holds {
        AsItWas, // nothing of it changed
        Saved, // every value as saved
        PartlySaved, // values() as saved, the others as they were
        Mixed, // values() are now neither as they were nor as saved
        Unknown, // it could not be read again: values() may be half-saved
    };

    Outcome() = default;
    Outcome(Action action, QString path) : m_action(action), m_path(std::move(path)) { }

    Status status() const { return m_status; }
    bool ok() const { return m_status == Status::Done; }
    bool failed() const { return m_status == Status::Failed; }
    Action action() const { return m_action; }
    const QString &path() const { return m_path; }
    Problem problem() const { return m_problem; }
    Holds holds() const { return m_holds; }
    // The file layer's reason for File and NotReadBack, and for a failed
    // put-back its second reason.
    const file::Result &cause() const { return m_cause; }
    const file::Result &putBackCause() const { return m_putBack; }
    // Why a save could not read the file again after it failed.
    const file::Result &readBackCause() const { return m_readBack; }
    ValueSet values() const { return m_values; }
    qint64 size() const { return m_size; }
    Compression compression() const { return m_compression; }
    // What the file holds now, read under the lock, where the routine read
    // it: for Changed, the state the question is about; after a save that
    // wrote (or tried to), what the next save compares with.
    const std::optional<Baseline> &baseline() const { return m_baseline; }

    // On Windows, the VirtualStore copy that an older game may read and
    // write instead of the file: looked for after a load, and after a save
    // refused for permission.
    const std::optional<file::VirtualStoreCopy> &virtualStoreCopy() const { return m_copy; }

    // A sentence naming the file and the reason, for the user; empty for
    // Done and NoFile.
    QString message() const;
    // What the user should know after a load that worked: that the file has
    // a VirtualStore copy. Empty when there is nothing to say.
    QString notice() const;

    // --- Building one, for the routines ---
    Outcome &status(Status s)
    {
        m_status = s;
        return *this;
    }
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
    Outcome &putBackCause(file::Result r)
    {
        m_putBack = r;
        return *this;
    }
    Outcome &readBackCause(file::Result r)
    {
        m_readBack = r;
        return *this;
    }
    Outcome &holds(Holds h, ValueSet values = {})
    {
        m_holds = h;
        m_values = values;
        return *this;
    }
    Outcome &values(ValueSet v)
    {
        m_values = v;
        return *this;
    }
    Outcome &size(qint64 n)
    {
        m_size = n;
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
    Status m_status = Status::Done;
    Action m_action = Action::Load;
    QString m_path;
    Problem m_problem = Problem::None;
    Holds m_holds = Holds::AsItWas;
    file::Result m_cause;
    file::Result m_putBack;
    file::Result m_readBack;
    ValueSet m_values;
    qint64 m_size = 0;
    Compression m_compression = Compression::None;
    std::optional<Baseline> m_baseline;
    std::optional<file::VirtualStoreCopy> m_copy;
};

} // namespace tln
