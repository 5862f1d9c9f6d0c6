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
    // Values whose bytes are not known: a failed save wrote to them and the
    // file could not be read again. A later save does not compare them, as
    // whatever they hold is of the editor's own making.
    ValueSet unknown;

    friend bool operator==(const Baseline &, const Baseline &) = default;
};

// Compression formats a file named .zst may really be in; none of them is a
// save state. Zstandard and LZ4 share their skippable frames, so a file that
// begins with one is either.
enum class Compression { None, Zstandard, ZstandardOrLz4, Lz4, Gzip, Xz, Bzip2, Zip };

class Outcome {
public:
    enum class Action { Load, Save };

    // What became of a load or save; the status follows from the problem.
    enum class Problem {
        None, // done: the file was read, or stored and read back as written
        NoFile, // the path was empty: nothing was touched
        // Refusals and failures; holds() says what a save left in the file.
        File, // a step of the file layer failed: cause()
        TooShort, // size() bytes, shorter than any save state
        Compressed, // compression() names the format
        NotReadBack, // written and flushed, but reading it back failed: cause()
        CutShortDuringSave, // another program cut the file short; it is size() bytes now
        ChangedDuringSave, // values() differ from what was written; savedValues() are saved
        GoneAfterWrite, // cause() says whether another file stands at the path, the file was
                        // deleted or moved away; the values went into the file itself
        // The question: what a save would overwrite changed since the load,
        // and it wrote nothing.
        ValuesChanged, // values() were changed by another program
        OtherFile, // another file, on the same device, now stands at the path
        OtherDevice, // the path names a file on another device (or the disk was mounted again)
    };
    enum class Status { Done, NoFile, Failed, Changed };

    // What the file holds after a save failed while writing.
    enum class Holds {
        AsItWas, // checked: the same length, every byte read as it was
        ValuesAsTheyWere, // the values as they were; bytes between them changed meanwhile
        Saved, // every value as saved
        PartlySaved, // values() as saved, the others as they were
        Mixed, // values() are now neither as they were nor as saved
        Unknown, // it could not be read again: values() may be half-saved
    };

    Outcome() = default;
    Outcome(Action action, QString path) : m_action(action), m_path(std::move(path)) { }

    Status status() const;
    bool ok() const { return m_problem == Problem::None; }
    bool failed() const { return status() == Status::Failed; }
    Action action() const { return m_action; }
    const QString &path() const { return m_path; }
    Problem problem() const { return m_problem; }
    Holds holds() const { return m_holds; }
    // The file layer's reason for File, NotReadBack and GoneAfterWrite, and
    // for a failed put-back its second reason.
    const file::Result &cause() const { return m_cause; }
    const file::Result &putBackCause() const { return m_putBack; }
    // Why a save could not read the file again after it failed.
    const file::Result &readBackCause() const { return m_readBack; }
    ValueSet values() const { return m_values; }
    // ChangedDuringSave: the values this save changed that the file holds
    // as saved.
    ValueSet savedValues() const { return m_saved; }
    qint64 size() const { return m_size; }
    Compression compression() const { return m_compression; }
    // What the file holds now, read under the lock, where the routine read
    // it: for the question, the state it is about; after a save that wrote
    // (or tried to), what the next save compares with.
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
    Outcome &values(ValueSet v, ValueSet saved = {})
    {
        m_values = v;
        m_saved = saved;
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
    Action m_action = Action::Load;
    QString m_path;
    Problem m_problem = Problem::None;
    Holds m_holds = Holds::AsItWas;
    file::Result m_cause;
    file::Result m_putBack;
    file::Result m_readBack;
    ValueSet m_values;
    ValueSet m_saved;
    qint64 m_size = 0;
    Compression m_compression = Compression::None;
    std::optional<Baseline> m_baseline;
    std::optional<file::VirtualStoreCopy> m_copy;
};

} // namespace tln
