// Loading, typing and saving a generated save state on a real file, with
// faults injected at file steps and another program acting on the file.
#include "checks.h"
#include "checks_common.h"

#include "faultseam.h"
#include "fieldmap.h"
#include "headless.h"
#include "numbers.h"
#include "statefile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tln::fuzz {

namespace {

// --- the input ------------------------------------------------

// The input of the state target, kept small so the fuzzer works on a few
// hundred bytes rather than on whole save states:
//
//   byte 0     "Max Out Money" value (as an int; only 1 counts)
//   byte 1     low 3 bits 0 make a file too short to be a save state;
//              bit 3 saves without a baseline, bit 4 overwrites a file that
//              changed since it was loaded
//   bytes 2-3  size amount (little-endian): short files are 76,644 minus it
//              (down to 0), others 76,645 plus it modulo 8192
//   byte 4     load fault: 0xF0 and above fail file step (b - 0xEF) of the
//              load
//   byte 5     save fault: the same for the save
//   byte 6     second save fault: 0xF0 and above fail, once the first has
//              fired, the (b - 0xEF)-th step after the one that follows it
//              (the seam cannot fail two steps in a row)
//   byte 7     seed of the background pattern of the file
//   byte 8     number of acts of another program (low 2 bits), each:
//                a step byte: acts before save step (b % 16 + 1), 1 = open
//                a kind byte: low 2 bits 0 truncate to the place, 1 grow by
//                  the bytes, 2 write the bytes in place at the place,
//                  3 write a copy with the bytes at the place and rename it
//                  over the file; the other bits pick the place as for
//                  patches below
//                the place, a length byte and that many bytes
//   then       fourteen box texts, each a length byte and that many UTF-8
//              bytes (missing ones are empty)
//   then       patches until the end: a kind byte, a place, a length byte
//              and that many bytes. Kind % 4 picks the place: 0 three bytes,
//              an offset from the start (modulo the size), 1 one byte after
//              5,400 (the stamina), 2 one byte after 76,540 (the money and
//              the words), 3 one byte back from the last byte.

struct Place {
    int kind = 0;
    qint64 raw = 0;

    // The offset in a file of size bytes.
    qint64 in(qint64 size) const
    {
        switch (kind % 4) {
        case 0:
            return size > 0 ? raw % size : 0;
        case 1:
            return 5400 + raw;
        case 2:
            return 76540 + raw;
        default:
            return size - 1 - raw;
        }
    }
};

// What another program (the game) does to the file while it is being saved.
struct Act {
    enum class Kind { Truncate, Grow, Rewrite, Replace };
    int step = 0;
    Kind kind = Kind::Rewrite;
    Place place;
    QByteArray bytes;
};

struct StateInput {
    int money = 0;
    bool withBaseline = true;
    IfChanged ifChanged = IfChanged::Refuse;
    int loadFault = 0;
    int saveFault = 0;
    int writeBackFault = 0;
    QByteArray image;
    std::vector<Act> acts;
    std::array<QString, FieldCount> texts;
};

class Reader {
public:
    Reader(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) { }
    bool atEnd() const { return m_pos >= m_size; }
    int byte() { return atEnd() ? 0 : m_data[m_pos++]; }
    QByteArray bytes(std::size_t n)
    {
        n = std::min(n, m_size - std::min(m_pos, m_size));
        QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), static_cast<qsizetype>(n));
        m_pos += n;
        return out;
    }
    Place place(int kind)
    {
        Place p{kind % 4, byte()};
        if (p.kind == 0) {
            p.raw |= qint64{byte()} << 8;
            p.raw |= qint64{byte()} << 16;
        }
        return p;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

int faultFrom(int b)
{
    return b >= 0xF0 ? b - 0xEF : 0;
}

StateInput parseState(const std::uint8_t *data, std::size_t size)
{
    Reader in(data, size);
    StateInput s;
    s.money = in.byte();
    const int flags = in.byte();
    const bool tooShort = (flags & 7) == 0;
    s.withBaseline = (flags & 8) == 0;
    s.ifChanged = (flags & 16) != 0 ? IfChanged::Overwrite : IfChanged::Refuse;
    const int lo = in.byte();
    const qint64 amount = lo | (in.byte() << 8);
    s.loadFault = faultFrom(in.byte());
    s.saveFault = faultFrom(in.byte());
    s.writeBackFault = faultFrom(in.byte());
    const int seed = in.byte();
    const qint64 fileSize = tooShort ? std::max<qint64>(0, MinimumStateSize - 1 - amount)
                                     : MinimumStateSize + amount % 8192;

    // A background that repeats only every 251 bytes: a byte written in the
    // wrong place shows.
    s.image.resize(fileSize);
    char pattern[251];
    for (int k = 0; k < 251; ++k)
        pattern[k] = static_cast<char>(k * 7 + seed);
    for (qint64 i = 0; i < fileSize; i += 251)
        std::memcpy(s.image.data() + i, pattern,
            static_cast<std::size_t>(std::min<qint64>(251, fileSize - i)));

    const int actCount = in.byte() & 3;
    for (int i = 0; i < actCount; ++i) {
        Act act;
        act.step = in.byte() % 16 + 1;
        const int kind = in.byte();
        act.kind = static_cast<Act::Kind>(kind & 3);
        act.place = in.place(kind >> 2);
        act.bytes = in.bytes(static_cast<std::size_t>(in.byte()));
        s.acts.push_back(act);
    }

    for (QString &text : s.texts) {
        const QByteArray utf8 = in.bytes(static_cast<std::size_t>(in.byte()));
        text = QString::fromUtf8(utf8);
    }

    while (!in.atEnd()) {
        const qint64 offset = in.place(in.byte()).in(fileSize);
        const QByteArray patch = in.bytes(static_cast<std::size_t>(in.byte()));
        for (qsizetype i = 0; i < patch.size(); ++i) {
            const qint64 at = offset + i;
            if (at >= 0 && at < fileSize)
                s.image[at] = patch[i];
        }
    }
    return s;
}

// --- references -------------------------------------------------

int byteAt(const QByteArray &image, qint64 offset)
{
    return static_cast<quint8>(image[offset]);
}

qint64 storedValue(const QByteArray &image, const Field &f)
{
    if (f.width() == Width::Byte)
        return byteAt(image, f.offset);
    return byteAt(image, f.offset) | (byteAt(image, f.offset + 1) << 8);
}

bool inRegions(qint64 offset)
{
    return inSaveRegion(offset, 1);
}

// What a save of texts must leave in a save state's bytes: the texts' values
// at the fields, the money block when asked, and every other byte as it was.
QByteArray expectedAfterSave(
    QByteArray image, const std::array<QString, FieldCount> &texts, bool maxOutMoney)
{
    for (std::size_t i = 0; i < FieldCount; ++i) {
        const Field &f = FieldMap[i];
        const double v = NumericValue(texts[i]);
        if (i == 0) {
            // Maximum stamina is stored as 100 or 200 only.
            image[f.offset] = static_cast<char>(v <= 100 ? 100 : 200);
        } else if (f.width() == Width::Byte) {
            image[f.offset] = static_cast<char>(
                static_cast<int>(std::clamp(roundHalfEven(std::max(v, 0.0)), 0.0, 255.0)));
        } else {
            const int w = storedWord(std::max(v, 0.0));
            image[f.offset] = static_cast<char>(w & 0xFF);
            image[f.offset + 1] = static_cast<char>(w >> 8);
        }
    }
    if (maxOutMoney) {
        constexpr qint64 maxMoney = 999999; // 0x0F423F, three bytes low first
        for (const MoneyCopy &copy : MoneyBlock)
            for (qint64 i = 0; i < MoneyCopySize; ++i)
                image[copy.offset + i] = static_cast<char>((maxMoney >> (8 * i)) & 0xFF);
    }
    return image;
}

QString whereBytesDiffer(const QByteArray &got, const QByteArray &want)
{
    if (got == want)
        return {};
    if (got.size() != want.size())
        return QStringLiteral("the file is %1 bytes long, expected %2")
            .arg(got.size())
            .arg(want.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return QStringLiteral("byte %1 is %2, expected %3")
                .arg(i)
                .arg(static_cast<quint8>(got[i]))
                .arg(static_cast<quint8>(want[i]));
    return {};
}

QByteArrayView regionOf(const QByteArray &image, const Region &r)
{
    if (image.size() < r.offset + r.size)
        return {};
    return QByteArrayView(image).sliced(r.offset, r.size);
}

std::array<QString, FieldCount> boxTexts(const HeadlessControls &controls)
{
    std::array<QString, FieldCount> texts;
    for (std::size_t i = 0; i < FieldCount; ++i)
        texts[i] = controls.text(FieldMap[i]);
    return texts;
}

// The boxes show the stored values, each held at its box's limit.
QString boxesShow(const HeadlessControls &controls, const QByteArray &image, const char *when)
{
    const FieldValues read = ReadFields(image);
    for (std::size_t i = 0; i < FieldCount; ++i) {
        const Field &f = FieldMap[i];
        const qint64 stored = storedValue(image, f);
        if (read[i] != stored)
            return QStringLiteral("%1, ReadFields gives %2 for %3, stored is %4")
                .arg(QString::fromLatin1(when))
                .arg(read[i])
                .arg(QString::fromLatin1(f.box))
                .arg(stored);
        const QString want = QString::number(std::min<qint64>(stored, f.limit));
        if (controls.text(f) != want)
            return QStringLiteral("%1, %2 shows %3, expected %4")
                .arg(QString::fromLatin1(when), QString::fromLatin1(f.box),
                    quoted(controls.text(f)), want);
    }
    return {};
}

bool namesFile(const Outcome &outcome, const QString &path)
{
    return outcome.message().contains(QDir::toNativeSeparators(path));
}

QString writeWholeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return QStringLiteral("the test could not write %1: %2").arg(path, f.errorString());
    return {};
}

QByteArray readWholeFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Arms the file-step fault for the length of one call.
class FaultArmed {
public:
    explicit FaultArmed(int n) { testing::failFileOperation(n); }
    ~FaultArmed()
    {
        testing::actAtFileStep({});
        testing::failFileOperation(0);
    }
    FaultArmed(const FaultArmed &) = delete;
    FaultArmed &operator=(const FaultArmed &) = delete;
};

// --- the pure core ----------------------------------------------

// ApplySave of any texts changes only the save regions, exactly as the
// reference says, and ReadFields reads back what it stored.
QString checkPureSave(const std::array<QString, FieldCount> &texts, bool maxOutMoney,
    const QByteArray &image, const char *which)
{
    QByteArray state = image;
    if (state.size() < MinimumStateSize)
        state.append(QByteArray(MinimumStateSize - state.size(), '\x5A'));
    const QByteArray before = state;
    SaveInput input;
    input.texts = texts;
    input.maxOutMoney = maxOutMoney;
    ApplySave(input, state);
    if (state.size() != before.size())
        return QStringLiteral("ApplySave of the %1 texts made %2 bytes into %3")
            .arg(QString::fromLatin1(which))
            .arg(before.size())
            .arg(state.size());
    for (qsizetype i = 0; i < state.size(); ++i)
        if (state[i] != before[i] && !inRegions(i))
            return QStringLiteral("ApplySave of the %1 texts changed byte %2, outside the regions")
                .arg(QString::fromLatin1(which))
                .arg(i);
    const int stamina = byteAt(state, FieldMap[0].offset);
    if (stamina != StaminaLow && stamina != StaminaHigh)
        return QStringLiteral("ApplySave stored maximum stamina %1").arg(stamina);
    if (QString e = whereBytesDiffer(state, expectedAfterSave(before, texts, maxOutMoney));
        !e.isEmpty())
        return QStringLiteral("ApplySave of the %1 texts: %2").arg(QString::fromLatin1(which), e);
    const FieldValues read = ReadFields(state);
    for (std::size_t i = 0; i < FieldCount; ++i) {
        const Field &f = FieldMap[i];
        const qint64 max = f.width() == Width::Byte ? 255 : 65535;
        if (read[i] != storedValue(state, f) || read[i] < 0 || read[i] > max)
            return QStringLiteral("ReadFields gives %1 for %2, stored is %3")
                .arg(read[i])
                .arg(QString::fromLatin1(f.box))
                .arg(storedValue(state, f));
    }
    return {};
}

// --- another program and what each step did ----------------------

// Watches one save step by step, through the fault seam's action: before
// each file step it reads the file the save has open, so whatever changed
// since the previous step is that step's doing and is checked at once; then
// it does what the other program was told to do at that step.
class SaveWatch {
public:
    SaveWatch(const QString &path, const StateInput &in, std::array<QString, FieldCount> texts)
        : m_path(path), m_in(in), m_texts(std::move(texts))
    {
    }
    ~SaveWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SaveWatch(const SaveWatch &) = delete;
    SaveWatch &operator=(const SaveWatch &) = delete;

    void atStep(std::string_view name);
    // After the save returned: the last step's doing, then the file itself.
    void finish();

    QString failure; // the first thing found wrong
    bool firstFaultFired = false;
    bool secondFaultFired = false;
    int steps = 0;
    int actsDone = 0;
    bool changedBeforeCheck = false; // replaced, or its size changed, before the first "check"
    int renamedAt = 0; // the step before which the file was replaced, or 0
    int lastWriteStep = 0;
    int writesThatChanged = 0;
    qint64 sizeAtCheck = -1; // the file's size at the first "check"
    std::array<bool, SaveRegions.size()> contended{}; // the other program wrote into it
    QByteArray others; // the save's file as the other program alone left it
    QByteArray pathModel; // the file that replaced it, as the other program left it
    QByteArray ended; // the save's file at the end
    std::vector<QByteArray> reads; // the save's file at each "read" before any write
    std::vector<QByteArray> saves; // what a save of the boxes makes of each of them

    bool regionIsOld(std::size_t r) const
    {
        return regionOf(ended, SaveRegions[r]) == regionOf(others, SaveRegions[r]);
    }
    bool regionIsNew(std::size_t r) const { return isNew(r, regionOf(ended, SaveRegions[r])); }
    bool isNew(std::size_t r, QByteArrayView bytes) const;
    bool isOld(std::size_t r, QByteArrayView bytes) const;
    QString mixedBytes(std::size_t r) const;

private:
    QByteArray snapshot() const;
    void judge(const QByteArray &before, const QByteArray &after, int step);
    void act(const Act &a);
    void fail(QString why)
    {
        if (failure.isEmpty())
            failure = std::move(why);
    }

    QString m_path;
    const StateInput &m_in;
    std::array<QString, FieldCount> m_texts;
    int m_fd = -1;
    QByteArray m_lastSeen;
    std::string m_lastName;
    bool m_rearmed = false;
};

QByteArray SaveWatch::snapshot() const
{
    struct stat st { };
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return {};
    QByteArray out(static_cast<qsizetype>(st.st_size), '\0');
    qsizetype done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(m_fd, out.data() + done, static_cast<size_t>(out.size() - done),
            static_cast<off_t>(done));
        if (n <= 0)
            break;
        done += n;
    }
    out.truncate(done);
    return out;
}

bool SaveWatch::isNew(std::size_t r, QByteArrayView bytes) const
{
    const Region &region = SaveRegions[r];
    return std::any_of(saves.begin(), saves.end(),
        [&](const QByteArray &save) { return regionOf(save, region) == bytes; });
}

bool SaveWatch::isOld(std::size_t r, QByteArrayView bytes) const
{
    const Region &region = SaveRegions[r];
    return std::any_of(reads.begin(), reads.end(),
        [&](const QByteArray &read) { return regionOf(read, region) == bytes; });
}

// For a region another program wrote into as well: a byte that is neither
// the other program's, nor one the save read, nor one it meant to write.
QString SaveWatch::mixedBytes(std::size_t r) const
{
    const Region &region = SaveRegions[r];
    for (qint64 b = region.offset; b < region.offset + region.size && b < ended.size(); ++b) {
        if (b < others.size() && ended[b] == others[b])
            continue;
        const auto holds = [&](const QByteArray &image) { return image[b] == ended[b]; };
        const bool known = std::any_of(reads.begin(), reads.end(), holds)
            || std::any_of(saves.begin(), saves.end(), holds);
        if (!known)
            return QStringLiteral("byte %1 is %2, which neither the other program nor the save "
                                  "put there")
                .arg(b)
                .arg(byteAt(ended, b));
    }
    return {};
}

// What the save's own step did to its file, from the file before and after.
void SaveWatch::judge(const QByteArray &before, const QByteArray &after, int step)
{
    const QString which
        = QStringLiteral("step %1 (\"%2\")").arg(step).arg(QString::fromStdString(m_lastName));
    if (before.size() != after.size())
        return fail(QStringLiteral("%1 of the save made the file %2 bytes long, it was %3")
                        .arg(which)
                        .arg(after.size())
                        .arg(before.size()));
    if (before == after)
        return;
    for (qsizetype i = 0; i < after.size(); ++i)
        if (before[i] != after[i] && !inRegions(i))
            return fail(QStringLiteral("%1 of the save changed byte %2, outside the save regions, "
                                       "from %3 to %4")
                            .arg(which)
                            .arg(i)
                            .arg(byteAt(before, i))
                            .arg(byteAt(after, i)));
    if (m_lastName != "write")
        return fail(QStringLiteral("%1 of the save changed the file").arg(which));
    ++writesThatChanged;
    for (std::size_t r = 0; r < SaveRegions.size(); ++r) {
        const QByteArrayView was = regionOf(before, SaveRegions[r]);
        const QByteArrayView now = regionOf(after, SaveRegions[r]);
        if (was != now && !isOld(r, now) && !isNew(r, now))
            return fail(QStringLiteral("%1 of the save tore the region at %2: it holds neither "
                                       "the bytes read nor the bytes to save")
                            .arg(which)
                            .arg(SaveRegions[r].offset));
    }
}

void SaveWatch::atStep(std::string_view name)
{
    ++steps;
    if (steps > 1)
        judge(m_lastSeen, snapshot(), steps - 1);

    // The second fault, armed once the first has fired.
    if (!m_rearmed && m_in.writeBackFault > 0 && testing::fileFaultFired()) {
        m_rearmed = true;
        firstFaultFired = true;
        testing::failFileOperation(m_in.writeBackFault);
    }

    for (const Act &a : m_in.acts)
        if (a.step == steps)
            act(a);

    if (steps == 1) {
        // The save opens the file that the path names now.
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
        others = snapshot();
    }
    m_lastSeen = snapshot();
    m_lastName = std::string(name);
    if (name == "check" && sizeAtCheck < 0)
        sizeAtCheck = m_lastSeen.size();
    if (name == "read" && lastWriteStep == 0 && m_lastSeen.size() >= MinimumStateSize) {
        reads.push_back(m_lastSeen);
        saves.push_back(expectedAfterSave(m_lastSeen, m_texts, m_in.money == 1));
    }
    if (name == "write")
        lastWriteStep = steps;
}

void SaveWatch::act(const Act &a)
{
    ++actsDone;
    // Up to the first "check" the save has not looked at the file yet.
    const bool beforeCheck = sizeAtCheck < 0;
    const QByteArray encoded = QFile::encodeName(m_path);
    // Steps after the open change the model of the file they reach; what
    // happens before the open is in the file the save opens.
    QByteArray &model = renamedAt == 0 ? others : pathModel;
    const bool keepModel = steps > 1;
    const bool onSavedFile = renamedAt == 0 && steps > 1;
    const qint64 size = QFileInfo(m_path).size();
    const qint64 at = a.place.in(size);
    const auto touches = [&](qint64 from, qint64 to) {
        for (std::size_t r = 0; r < SaveRegions.size(); ++r)
            if (onSavedFile && from < SaveRegions[r].offset + SaveRegions[r].size
                && to > SaveRegions[r].offset)
                contended[r] = true;
    };

    switch (a.kind) {
    case Act::Kind::Truncate: {
        const qint64 to = std::clamp<qint64>(at, 0, size);
        if (::truncate(encoded.constData(), static_cast<off_t>(to)) != 0)
            return fail(QStringLiteral("the test could not cut %1 short").arg(m_path));
        touches(to, size);
        changedBeforeCheck = changedBeforeCheck || (beforeCheck && to < size);
        if (keepModel)
            model.truncate(to);
        break;
    }
    case Act::Kind::Grow: {
        const QByteArray more = a.bytes.isEmpty() ? QByteArray(1, '\x77') : a.bytes;
        QFile f(m_path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(more) != more.size())
            return fail(QStringLiteral("the test could not grow %1").arg(m_path));
        touches(size, size + more.size());
        changedBeforeCheck = changedBeforeCheck || beforeCheck;
        if (keepModel)
            model += more;
        break;
    }
    case Act::Kind::Rewrite: {
        const qint64 from = std::clamp<qint64>(at, 0, size);
        const QByteArray bytes = a.bytes.left(size - from);
        QFile f(m_path);
        if (!f.open(QIODevice::ReadWrite) || !f.seek(from) || f.write(bytes) != bytes.size())
            return fail(QStringLiteral("the test could not write into %1").arg(m_path));
        touches(from, from + bytes.size());
        if (keepModel)
            model.replace(from, bytes.size(), bytes);
        break;
    }
    case Act::Kind::Replace: {
        QByteArray copy = readWholeFile(m_path);
        const qint64 from = std::clamp<qint64>(at, 0, copy.size());
        const QByteArray bytes = a.bytes.left(copy.size() - from);
        copy.replace(from, bytes.size(), bytes);
        const QString temp = m_path + QStringLiteral(".other");
        if (QString e = writeWholeFile(temp, copy); !e.isEmpty())
            return fail(e);
        if (::rename(QFile::encodeName(temp).constData(), encoded.constData()) != 0)
            return fail(QStringLiteral("the test could not replace %1").arg(m_path));
        if (keepModel && renamedAt == 0)
            renamedAt = steps;
        changedBeforeCheck = changedBeforeCheck || beforeCheck;
        pathModel = copy;
        break;
    }
    }
}

void SaveWatch::finish()
{
    if (steps > 0)
        judge(m_lastSeen, snapshot(), steps);
    if (m_rearmed)
        secondFaultFired = testing::fileFaultFired();
    else
        firstFaultFired = testing::fileFaultFired();
    ended = snapshot();
    if (renamedAt != 0 && readWholeFile(m_path) != pathModel)
        fail(QStringLiteral("the file that replaced the one being saved was changed"));
}

// --- the phases -------------------------------------------------

struct Session {
    const StateInput &in;
    QString path;
    HeadlessControls controls;
    Baseline baseline;
    bool loaded = false;
};

QString loadPhase(Session &s)
{
    const bool longEnough = s.in.image.size() >= MinimumStateSize;
    const auto before = boxTexts(s.controls);
    bool fired = false;
    Outcome loaded = Outcome::noFile();
    {
        FaultArmed fault(s.in.loadFault);
        loaded = LoadState(s.controls, s.path, &s.baseline);
        fired = testing::fileFaultFired();
    }
    if (s.controls.busy())
        return QStringLiteral("the busy pointer stayed on after a load");
    if (!longEnough && loaded.ok())
        return QStringLiteral("a file of %1 bytes loaded").arg(s.in.image.size());
    if (fired && loaded.ok())
        return QStringLiteral("a load succeeded although a file step failed");
    if (!longEnough || fired) {
        if (!loaded.failed() || !namesFile(loaded, s.path))
            return QStringLiteral("a failed load gave no message naming the file: %1")
                .arg(quoted(loaded.message()));
        if (boxTexts(s.controls) != before)
            return QStringLiteral("a failed load changed the boxes");
        return {};
    }
    if (!loaded.ok())
        return QStringLiteral("a load failed: %1").arg(loaded.message());
    s.loaded = true;
    return boxesShow(s.controls, s.in.image, "after loading");
}

// The player types; every box holds its value between 0 and its limit.
QString typingPhase(Session &s)
{
    for (std::size_t i = 0; i < FieldCount; ++i) {
        const Field &f = FieldMap[i];
        s.controls.setText(f, s.in.texts[i]);
        const QString shown = s.controls.text(f);
        const double v = NumericValue(shown);
        if (!(v >= 0 && v <= f.limit))
            return QStringLiteral("after typing %1 into %2 it holds %3, outside 0..%4")
                .arg(quoted(s.in.texts[i]), QString::fromLatin1(f.box), quoted(shown))
                .arg(f.limit);
        const double typed = NumericValue(s.in.texts[i]);
        if (typed >= 0 && typed <= f.limit && shown != s.in.texts[i].left(MaxTextLength))
            return QStringLiteral("typing %1, within the limit, into %2 left %3")
                .arg(quoted(s.in.texts[i]), QString::fromLatin1(f.box), quoted(shown));
    }
    const SaveInput input = SaveInputOf(s.controls);
    if (input.texts != boxTexts(s.controls) || input.maxOutMoney != (s.in.money == 1))
        return QStringLiteral("SaveInputOf does not give the boxes and the money box");
    return {};
}

// What a save's outcome says happened.
enum class Said { Done, Changed, NotChanged, HalfSaved, NotReadBack, TooShort, Replaced, Other };

Said saidBy(const Outcome &o)
{
    if (o.ok())
        return Said::Done;
    if (o.status() == Outcome::Status::Changed)
        return Said::Changed;
    const QString &m = o.message();
    if (m.contains(QLatin1String("may be half-saved")))
        return Said::HalfSaved;
    if (m.contains(QLatin1String("The file was not changed.")))
        return Said::NotChanged;
    if (m.startsWith(QLatin1String("Saved "))
        && m.contains(QLatin1String("could not read it back")))
        return Said::NotReadBack;
    if (m.contains(QLatin1String("is not a Tillvane save state")))
        return Said::TooShort;
    if (m.contains(QLatin1String("replaced the file while it was being saved. Save again")))
        return Said::Replaced;
    return Said::Other;
}

// Each region of the file is as the save found it, or as it meant to leave it;
// where the other program wrote into a region too, each byte is one of those
// or the other program's.
QString regionsWhole(const SaveWatch &w, bool oldAllowed, bool newAllowed, const QString &what)
{
    for (std::size_t r = 0; r < SaveRegions.size(); ++r) {
        const qint64 at = SaveRegions[r].offset;
        if (w.contended[r]) {
            if (QString e = w.mixedBytes(r); !e.isEmpty())
                return QStringLiteral("%1, %2").arg(what, e);
            continue;
        }
        const bool isOld = w.regionIsOld(r);
        const bool isNew = w.regionIsNew(r);
        if (!isOld && !isNew)
            return QStringLiteral("%1, the region at %2 is torn: neither as it was nor as saved")
                .arg(what)
                .arg(at);
        if (!oldAllowed && !isNew)
            return QStringLiteral("%1, the region at %2 was not saved").arg(what).arg(at);
        if (!newAllowed && !isOld)
            return QStringLiteral("%1, the region at %2 was changed").arg(what).arg(at);
    }
    return {};
}

// What holds after any save, whatever it said: nothing went wrong on the
// way, the message names the file, and nothing outside the save regions or
// beyond what the other program did changed.
QString judgeAnySave(const Session &s, const SaveWatch &w, const Outcome &saved,
    const std::array<QString, FieldCount> &typed)
{
    const Said said = saidBy(saved);
    const bool faulted = w.firstFaultFired || w.secondFaultFired;
    const QString message = quoted(saved.message());

    if (!w.failure.isEmpty())
        return w.failure;
    if (s.controls.busy())
        return QStringLiteral("the busy pointer stayed on after a save");
    if (!saved.ok() && !namesFile(saved, s.path))
        return QStringLiteral("a save that did not succeed gave no message naming the file: %1")
            .arg(message);
    if (said != Said::Done && said != Said::NotReadBack && boxTexts(s.controls) != typed)
        return QStringLiteral("a save that wrote nothing changed the boxes: %1").arg(message);
    if (w.ended.size() != w.others.size())
        return QStringLiteral("the save left the file %1 bytes long, the other program %2")
            .arg(w.ended.size())
            .arg(w.others.size());
    for (qsizetype i = 0; i < w.ended.size(); ++i)
        if (w.ended[i] != w.others[i] && !inRegions(i))
            return QStringLiteral("byte %1, outside the save regions, changed").arg(i);
    if (w.sizeAtCheck >= 0 && w.sizeAtCheck < MinimumStateSize && said != Said::TooShort
        && !(faulted && said == Said::NotChanged))
        return QStringLiteral("saving a %1-byte file was not refused: %2")
            .arg(w.sizeAtCheck)
            .arg(message);
    if (said == Said::TooShort && w.writesThatChanged > 0)
        return QStringLiteral("a file refused as too short was written");
    return {};
}

// A save that said it saved: nothing failed, it wrote nothing over a file
// that changed since it was loaded (when it should refuse), and the regions
// hold the values saved.
QString judgeDone(const Session &s, const SaveWatch &w, bool faulted, bool refuses)
{
    if (faulted)
        return QStringLiteral("a save said it saved although a file step failed");
    if (w.renamedAt > 1 && w.renamedAt <= w.lastWriteStep)
        return QStringLiteral("a save said it saved, but the file had been replaced before "
                              "step %1 wrote into the old one")
            .arg(w.renamedAt);
    if (refuses && w.changedBeforeCheck)
        return QStringLiteral("a save wrote over a file that was replaced or resized since "
                              "it was loaded");
    // A region the save read after another program changed it, whichever
    // "read" step read it.
    if (refuses && !w.reads.empty()
        && std::any_of(SaveRegions.begin(), SaveRegions.end(), [&](const Region &r) {
               return std::all_of(w.reads.begin(), w.reads.end(), [&](const QByteArray &read) {
                   return regionOf(read, r) != regionOf(s.in.image, r);
               });
           }))
        return QStringLiteral("a save wrote over regions that changed since they were loaded");
    if (QString e = regionsWhole(w, false, true, QStringLiteral("after a save said it saved"));
        !e.isEmpty())
        return e;
    if (w.actsDone == 0)
        return boxesShow(s.controls, w.ended, "after saving");
    return {};
}

// What the save said happened did happen, and the file shows it.
QString judgeWhatWasSaid(const Session &s, const SaveWatch &w, const Outcome &saved)
{
    const Said said = saidBy(saved);
    const bool faulted = w.firstFaultFired || w.secondFaultFired;
    const bool refuses = s.in.withBaseline && s.loaded && s.in.ifChanged == IfChanged::Refuse;
    const QString message = quoted(saved.message());

    switch (said) {
    case Said::Done:
        return judgeDone(s, w, faulted, refuses);
    case Said::Changed:
        if (!refuses || w.actsDone == 0)
            return QStringLiteral("a save said the file changed since it was loaded, but it did "
                                  "not: %1")
                .arg(message);
        if (w.writesThatChanged > 0)
            return QStringLiteral("a save that found the file changed wrote into it");
        return {};
    case Said::NotChanged:
        if (!faulted && w.actsDone == 0)
            return QStringLiteral("a save failed with nothing injected: %1").arg(message);
        return regionsWhole(
            w, true, false, QStringLiteral("after \"not changed\" (%1)").arg(message));
    case Said::HalfSaved:
        if (!w.secondFaultFired && w.actsDone == 0)
            return QStringLiteral("a save said it may be half-saved, but putting back cannot "
                                  "have failed: %1")
                .arg(message);
        return regionsWhole(w, true, true, QStringLiteral("after \"half-saved\""));
    case Said::NotReadBack:
        if (!faulted && w.actsDone == 0)
            return QStringLiteral("a save could not read back with nothing injected: %1")
                .arg(message);
        return regionsWhole(w, false, true, QStringLiteral("after \"could not read it back\""));
    case Said::TooShort:
        if (w.sizeAtCheck >= MinimumStateSize)
            return QStringLiteral("a file of %1 bytes was refused as too short: %2")
                .arg(w.sizeAtCheck)
                .arg(message);
        return {};
    case Said::Replaced:
        // The values went into the file that was replaced; the save must
        // have seen the replacement happen.
        if (w.renamedAt == 0)
            return QStringLiteral("a save said the file was replaced, but it was not: %1")
                .arg(message);
        return {};
    case Said::Other:
        break;
    }
    return QStringLiteral("a save said something unexpected (status %1): %2")
        .arg(static_cast<int>(saved.status()))
        .arg(message);
}

QString judgeSave(const Session &s, const SaveWatch &w, const Outcome &saved,
    const std::array<QString, FieldCount> &typed)
{
    if (QString e = judgeAnySave(s, w, saved, typed); !e.isEmpty())
        return e;
    return judgeWhatWasSaid(s, w, saved);
}

QString savePhase(Session &s)
{
    const auto typed = boxTexts(s.controls);
    SaveWatch watch(s.path, s.in, typed);
    Outcome saved = Outcome::noFile();
    {
        FaultArmed fault(s.in.saveFault);
        testing::actAtFileStep([&watch](std::string_view name, int) {
            watch.atStep(name);
            return true;
        });
        // A baseline comes from a load that succeeded.
        saved = SaveState(s.controls, s.path, s.in.withBaseline && s.loaded ? &s.baseline : nullptr,
            s.in.ifChanged);
        watch.finish();
    }
    // TLN_FUZZ_TRACE=1 says what each save went through, to see what a kept
    // input walks: the steps, the acts, the faults that fired and the outcome.
    if (qEnvironmentVariableIsSet("TLN_FUZZ_TRACE"))
        std::fprintf(stderr,
            "TRACE steps=%d acts=%d fault1=%d fault2=%d renamed=%d writes=%d said=%d %s\n",
            watch.steps, watch.actsDone, watch.firstFaultFired, watch.secondFaultFired,
            watch.renamedAt, watch.writesThatChanged, static_cast<int>(saidBy(saved)),
            qUtf8Printable(saved.message()));
    return judgeSave(s, watch, saved, typed);
}

QString runState(const StateInput &in, const QString &path)
{
    if (QString e = writeWholeFile(path, in.image); !e.isEmpty())
        return e;
    if (QString e = checkPureSave(in.texts, in.money == 1, in.image, "typed"); !e.isEmpty())
        return e;
    Session s{in, path, {}, {}, false};
    s.controls.setMaxOutMoney(in.money == 1);
    if (QString e = loadPhase(s); !e.isEmpty())
        return e;
    if (QString e = typingPhase(s); !e.isEmpty())
        return e;
    if (QString e = checkPureSave(boxTexts(s.controls), in.money == 1, in.image, "held");
        !e.isEmpty())
        return e;
    return savePhase(s);
}

} // namespace

QString checkStateInput(const std::uint8_t *data, std::size_t size, const QString &dir)
{
    const StateInput in = parseState(data, size);
    const QString path = QDir(dir).filePath(QStringLiteral("state.zst"));
    const QString failure = runState(in, path);
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".other"));
    return failure;
}

} // namespace tln::fuzz
