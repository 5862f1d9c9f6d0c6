#include "state_watch.h"

#include "state_reference.h"

#include "faultseam.h"
#include "files.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tln::fuzz {

namespace {

// The place in ReadRegions of the stretch that holds value v.
std::size_t regionOfValue(std::size_t v)
{
    for (std::size_t r = 0; r < ReadRegions.size(); ++r)
        if (ReadRegions[r].holds(ValueSpans[v].offset, ValueSpans[v].size))
            return r;
    return 0;
}

int byteAt(const QByteArray &file, qint64 at)
{
    return static_cast<quint8>(file[at]);
}

} // namespace

SaveWatch::SaveWatch(const QString &path, const StateInput &in, QStringList texts, int &steps)
    : m_path(path), m_in(in), m_texts(std::move(texts)), m_allSteps(steps)
{
}

SaveWatch::~SaveWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

const Reading *SaveWatch::planned() const
{
    return !readings.empty() && readings.front().complete() ? &readings.front() : nullptr;
}

const Reading *SaveWatch::readBack() const
{
    return readings.size() > 1 ? &readings[1] : nullptr;
}

bool SaveWatch::faultAt(std::initializer_list<std::string_view> which, bool afterPlan) const
{
    const int planEnd = readings.empty() ? 0 : readings.front().lastStep;
    return std::any_of(faultSteps.begin(), faultSteps.end(), [&](int step) {
        const std::string &name = names[static_cast<std::size_t>(step - 1)];
        return (!afterPlan || step > planEnd)
            && std::find(which.begin(), which.end(), name) != which.end();
    });
}

bool SaveWatch::wroteAny() const
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == "write"
            && std::find(faultSteps.begin(), faultSteps.end(), static_cast<int>(i) + 1)
                == faultSteps.end())
            return true;
    return false;
}

qint64 SaveWatch::sizeCheckedAfter(int step) const
{
    for (const auto &[at, size] : checks)
        if (at > step)
            return size;
    return -1;
}

QByteArray SaveWatch::snapshot() const
{
    struct stat st = {};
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

// An injected fault that fired is seen at the next step (or at the end), and
// belongs to the step before.
void SaveWatch::noteFault()
{
    if (m_faultSeen || !testing::fileFaultFired() || names.empty())
        return;
    m_faultSeen = true;
    faultSteps.push_back(static_cast<int>(names.size()));
    if (names.back() == "read" && !readings.empty())
        readings.back().faulted = true;
}

// What the save's own step did to its file, from the file before and after.
void SaveWatch::judge(const QByteArray &before, const QByteArray &after, int step)
{
    const QString which
        = QStringLiteral("step %1 (\"%2\") of the save")
              .arg(step)
              .arg(QString::fromStdString(names[static_cast<std::size_t>(step - 1)]));
    // A write past the end of a file the other program has just cut short
    // makes it long again, with zeros in the gap: nothing can prevent that.
    const bool grownByWrite
        = names[static_cast<std::size_t>(step - 1)] == "write" && after.size() > before.size();
    if (before.size() != after.size() && !grownByWrite)
        return fail(QStringLiteral("%1 made the file %2 bytes long, it was %3")
                        .arg(which)
                        .arg(after.size())
                        .arg(before.size()));
    // The zeros are the save's doing in the file the other program left.
    const QByteArray zeros(after.size() - before.size(), '\0');
    grew = grew || grownByWrite;
    if (grownByWrite && others.size() < after.size())
        others.append(zeros.left(after.size() - others.size()));
    judgeWrite(before + zeros, after, step, which);
}

// What the save's step wrote, from the file before (zero-filled to its new
// length) and after.
void SaveWatch::judgeWrite(
    const QByteArray &before, const QByteArray &after, int step, const QString &which)
{
    if (before == after)
        return;
    if (names[static_cast<std::size_t>(step - 1)] != "write")
        return fail(QStringLiteral("%1 changed the file").arg(which));
    for (qsizetype i = 0; i < after.size(); ++i)
        if (before[i] != after[i] && valueAt(i) < 0)
            return fail(QStringLiteral("%1 wrote byte %2, which is no value's, from %3 to %4")
                            .arg(which)
                            .arg(i)
                            .arg(byteAt(before, i))
                            .arg(byteAt(after, i)));
    const Reading *read = planned();
    if (!read)
        return fail(QStringLiteral("%1 wrote without having read the file whole").arg(which));
    for (std::size_t v = 0; v < ValueCount; ++v) {
        const QByteArrayView now = valueBytes(after, v);
        if (now == valueBytes(before, v))
            continue;
        written[v] = true;
        if (now != valueBytes(read->image, v) && now != valueBytes(m_saved, v))
            return fail(QStringLiteral("%1 tore %2: it holds neither the bytes read nor the "
                                       "bytes to save")
                            .arg(which, valueNames(ValueSet().set(v))));
    }
}

void SaveWatch::noteRead(const QByteArray &file)
{
    const bool continues = names.size() >= 2 && names[names.size() - 2] == "read"
        && !readings.empty() && readings.back().reads < static_cast<int>(ReadRegions.size());
    if (!continues) {
        Reading fresh;
        fresh.firstStep = steps;
        readings.push_back(fresh);
    }
    Reading &r = readings.back();
    const Region &region = ReadRegions[static_cast<std::size_t>(r.reads)];
    // The first reading takes of the head what the file held at its check:
    // a file shorter than the head is no short read.
    const qint64 needed = readings.size() == 1 && r.reads == 0
        ? std::min(region.end(), std::max<qint64>(sizeAtFirstCheck, 0))
        : region.end();
    if (file.size() < needed) {
        r.covered = false;
    } else {
        // The file as it is now, with the regions read before as they were.
        QByteArray image = file;
        for (int k = 0; k < r.reads; ++k) {
            const Region &earlier = ReadRegions[static_cast<std::size_t>(k)];
            if (image.size() < earlier.end())
                image.append(QByteArray(earlier.end() - image.size(), '\0'));
            image.replace(earlier.offset, earlier.size, r.image.mid(earlier.offset, earlier.size));
        }
        r.image = image;
    }
    if (readings.size() == 1)
        m_regionReadAt[static_cast<std::size_t>(r.reads)] = steps;
    ++r.reads;
    r.lastStep = steps;
    if (readings.size() == 1 && r.reads == static_cast<int>(ReadRegions.size()) && r.covered)
        m_saved = expectedAfterSave(r.image, m_texts, m_in.maxOutMoney());
}

void SaveWatch::atStep(std::string_view name)
{
    ++steps;
    ++m_allSteps;
    noteFault();
    if (steps > 1)
        judge(m_lastSeen, snapshot(), steps - 1);

    // The second fault, armed once the first has fired.
    if (!m_rearmed && m_in.writeBackFault > 0 && testing::fileFaultFired()) {
        m_rearmed = true;
        m_faultSeen = false;
        testing::failFileOperation(m_in.writeBackFault);
    }

    for (const Act &a : m_in.acts)
        if (a.step == m_allSteps)
            act(a);

    if (steps == 1) {
        // The save opens the file that the path names now.
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st = {};
        if (m_fd >= 0 && ::fstat(m_fd, &st) == 0) {
            device = static_cast<quint64>(st.st_dev);
            inode = static_cast<quint64>(st.st_ino);
        }
        others = snapshot();
    }
    m_lastSeen = snapshot();
    names.emplace_back(name);
    if (name == "check") {
        checks.emplace_back(steps, m_lastSeen.size());
        if (sizeAtFirstCheck < 0) {
            sizeAtFirstCheck = m_lastSeen.size();
            firstCheckStep = steps;
        }
    }
    if (name == "read")
        noteRead(m_lastSeen);
    if (name == "write")
        lastWriteStep = steps;
}

void SaveWatch::act(const Act &a)
{
    ++actsDone;
    const QByteArray encoded = QFile::encodeName(m_path);
    // Before the open, what the other program does is in the file the save
    // opens. After it, its acts reach the save's file until another file is
    // renamed over the path, and that one from then on.
    const bool onSavedFile = renamedAt == 0 && steps > 1;
    QByteArray &model = onSavedFile ? others : pathModel;
    const bool keepModel = steps > 1;
    const qint64 size = QFileInfo(m_path).size();
    const qint64 at = a.place.in(size);
    // Values the save has read and the other program now writes into.
    const auto touches = [&](qint64 from, qint64 to) {
        if (!onSavedFile)
            return;
        for (std::size_t v = 0; v < ValueCount; ++v)
            if (from < ValueSpans[v].end() && to > ValueSpans[v].offset
                && m_regionReadAt[regionOfValue(v)] != 0)
                contended[v] = true;
    };

    switch (a.kind) {
    case Act::Kind::Truncate: {
        const qint64 to = std::clamp<qint64>(at, 0, size);
        if (::truncate(encoded.constData(), static_cast<off_t>(to)) != 0)
            return fail(QStringLiteral("the test could not cut %1 short").arg(m_path));
        touches(to, size);
        resized = true;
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
        resized = true;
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
        QByteArray copy = testing::readFile(m_path);
        const qint64 from = std::clamp<qint64>(at, 0, copy.size());
        const QByteArray bytes = a.bytes.left(copy.size() - from);
        copy.replace(from, bytes.size(), bytes);
        const QString temp = m_path + QStringLiteral(".other");
        if (QString why; !testing::writeFile(temp, copy, &why))
            return fail(QStringLiteral("the test could not write %1: %2").arg(temp, why));
        if (::rename(QFile::encodeName(temp).constData(), encoded.constData()) != 0)
            return fail(QStringLiteral("the test could not replace %1").arg(m_path));
        if (keepModel && renamedAt == 0)
            renamedAt = steps;
        pathModel = copy;
        break;
    }
    }
}

void SaveWatch::finish()
{
    noteFault();
    if (steps > 0)
        judge(m_lastSeen, snapshot(), steps);
    ended = snapshot();
    struct stat st { };
    namedAtEnd = m_fd >= 0 && ::stat(QFile::encodeName(m_path).constData(), &st) == 0
        && static_cast<quint64>(st.st_dev) == device && static_cast<quint64>(st.st_ino) == inode;
    if (renamedAt != 0 && testing::readFile(m_path) != pathModel)
        fail(QStringLiteral("the file renamed over the path while it was being saved was "
                            "changed"));
}

} // namespace tln::fuzz
