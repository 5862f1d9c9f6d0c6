#pragma once
// Watches one save step by step, through the fault seam's action. Before each
// file step it reads the file the save has open, so whatever changed since
// the previous step is that step's doing and is judged at once: only a
// "write" may change the file, only the bytes of values, and each value it
// touches is left whole (as it was or as saved). It also records what each
// reading of the save found, and does what the other program (the game) was
// told to do at that step, keeping a model of the file as the other program
// alone would have left it.

#include "state_input.h"

#include "statebytes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tln::fuzz {

// One reading of the file by the save: a "read" of each of ReadRegions in
// turn, stopping at one that finds the file ending before its region.
struct Reading {
    int firstStep = 0; // the step of its first "read"
    int lastStep = 0; // and of its last
    int reads = 0; // "read" steps seen, one per region in ReadRegions
    bool covered = true; // the file held each region when it was read
    bool faulted = false; // an injected fault failed one of its reads
    QByteArray image; // the file, with each region as its "read" found it

    bool complete() const
    {
        return reads == static_cast<int>(ReadRegions.size()) && covered && !faulted;
    }
};

class SaveWatch {
public:
    // steps counts the file steps of all saves, to know when an act is due.
    SaveWatch(const QString &path, const StateInput &in, QStringList texts, int &steps);
    ~SaveWatch();
    SaveWatch(const SaveWatch &) = delete;
    SaveWatch &operator=(const SaveWatch &) = delete;

    // Runs before each file step of the save.
    void atStep(std::string_view name);
    // After the save returned: the last step's doing, then the file itself.
    void finish();

    // The first reading, if it found the file whole: what the save decides
    // on and writes from.
    const Reading *planned() const;
    // The second reading, whole or not: the save reading the file again once
    // it wrote (or tried to).
    const Reading *readBack() const;
    // What a save of the boxes makes of the planned reading.
    const QByteArray &saved() const { return m_saved; }
    bool injectedFault() const { return !faultSteps.empty(); }
    // Whether an injected fault failed a step of one of these names; after
    // the planned reading only, when afterPlan.
    bool faultAt(std::initializer_list<std::string_view> which, bool afterPlan = false) const;
    // Whether a "write" step ran without an injected fault: a write reached
    // the file.
    bool wroteAny() const;
    // The file's length at the first "check" after step, or -1.
    qint64 sizeCheckedAfter(int step) const;

    QString failure; // the first thing found wrong on the way
    int steps = 0; // this save's file steps
    int actsDone = 0; // acts of the other program during this save
    bool resized = false; // the other program cut a file short or made it longer
    int renamedAt
        = 0; // the step after the open before which another file was renamed over the path
    std::vector<int> faultSteps; // the steps an injected fault failed
    std::vector<std::string> names; // each step's name, from step 1
    quint64 device = 0; // the file the save opened
    quint64 inode = 0;
    qint64 sizeAtFirstCheck = -1; // the file's size at the save's first "check"
    int firstCheckStep = 0;
    int lastWriteStep = 0;
    std::vector<std::pair<int, qint64>> checks; // each "check" step and the file's length then
    bool namedAtEnd = false; // the path still named the save's file when it returned
    std::vector<Reading> readings;
    ValueSet contended; // the other program wrote into these after the save read them
    ValueSet written; // a step of the save changed these
    bool grew = false; // a write of the save made the file longer (a cut file, long again)
    // The save's file as the other program left it, with the zeros a write
    // past its end put in.
    QByteArray others;
    QByteArray pathModel; // the file renamed over the path, as the other program left it
    QByteArray ended; // the save's file at the end

private:
    QByteArray snapshot() const;
    void noteFault();
    void judge(const QByteArray &before, const QByteArray &after, int step);
    void judgeWrite(
        const QByteArray &before, const QByteArray &after, int step, const QString &which);
    void noteRead(const QByteArray &file);
    void act(const Act &a);
    void fail(QString why)
    {
        if (failure.isEmpty())
            failure = std::move(why);
    }

    QString m_path;
    const StateInput &m_in;
    QStringList m_texts;
    int &m_allSteps;
    int m_fd = -1;
    QByteArray m_lastSeen;
    QByteArray m_saved;
    std::array<int, ReadRegions.size()> m_regionReadAt{}; // step of the planned reading's reads
    bool m_faultSeen = false;
    bool m_rearmed = false;
};

} // namespace tln::fuzz
