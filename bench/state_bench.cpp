// How long saving and loading a save state take, by file size.
//
// A save opens the file once, locks it, reads its two save regions, writes
// the regions whose bytes change, flushes them to the disk (fdatasync) and
// reads the regions back; a load reads the two regions. Neither touches the
// rest of the file, so neither may cost more for a bigger file. Each runs on
// three files: the smallest save state (76,645 bytes), 64 MiB written out in
// full, and 4 GiB kept sparse (a save state at the start, a hole after it).
//
//   SaveState/<size>  the editor's save, as the window calls it: with the
//                     baseline of a load, two sets of box values taking
//                     turns so that both regions change in every round (a
//                     save of unchanged values writes nothing). The
//                     "writes" counter is the region writes per round, as
//                     the core reports them; it must read 2.
//   SaveFloor/<size>  the least a save that reaches the disk can do, on the
//                     same file: pwrite of the same two regions' bytes and
//                     fdatasync, through a descriptor that is already open.
//   LoadState/<size>  the editor's load into fresh boxes.
//
// "disk_KiB" is what the file occupies on the disk after the rounds: the
// 4 GiB file must stay at a few KiB.
//
// After the console table the program prints the ratios of median real time
// per operation (the median over --benchmark_repetitions, one run without),
// with the goals beside them: SaveState 4 GiB / 76,645 B at most 1.1, each
// SaveState / SaveFloor at most 1.5, LoadState 4 GiB / 76,645 B flat. The
// goals are there to be read; nothing fails on them. The ratios follow the
// console format only, not --benchmark_format=json or csv.
//
// Run it on the disk the saves will live on:
//   TLN_BENCH_DIR=/some/folder build/bench/tln_bench_state --benchmark_repetitions=3
// The files go in a new folder there (default: the system's temporary
// folder) and are removed at the end.

#include "fieldmap.h"
#include "filelayer.h"
#include "headless.h"
#include "statefile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Size {
    qint64 bytes;
    std::string name;
    bool sparse; // only the save state at the start is written
};

const Size Sizes[] = {
    {tln::MinimumStateSize, std::to_string(tln::MinimumStateSize) + "B", false},
    {qint64{64} << 20, "64MiB", false},
    {qint64{4} << 30, "4GiB", true},
};

// The first MinimumStateSize bytes of every file: the same in all of them,
// so the work of a load or a save is the same; only the length differs.
QByteArray generatedBytes(qint64 size, quint64 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    std::mt19937_64 random(seed);
    for (qint64 i = 0; i < size; i += 8) {
        const quint64 r = random();
        std::memcpy(bytes.data() + i, &r, static_cast<std::size_t>(std::min<qint64>(8, size - i)));
    }
    return bytes;
}

const QByteArray &baseState()
{
    static const QByteArray state = generatedBytes(tln::MinimumStateSize, 20240601);
    return state;
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<std::size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

qint64 diskBytes(int fd)
{
    struct stat st { };
    return ::fstat(fd, &st) == 0 ? static_cast<qint64>(st.st_blocks) * 512 : -1;
}

// Writes a new file of size.bytes: the save state, then pseudo-random bytes
// up to the end, or for a sparse file only a new length. The file is synced
// before any round, so that no write-back of its bytes lands in a save's
// fdatasync.
std::string makeFile(const QString &path, const Size &size)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return "open " + name.toStdString() + ": " + std::strerror(errno);
    bool ok = writeAll(fd, baseState().constData(), baseState().size());
    if (size.sparse) {
        ok = ok && ::ftruncate(fd, static_cast<off_t>(size.bytes)) == 0;
    } else {
        const QByteArray rest = generatedBytes(qint64{1} << 20, 7);
        for (qint64 at = baseState().size(); ok && at < size.bytes; at += rest.size())
            ok = writeAll(fd, rest.constData(), std::min<qint64>(rest.size(), size.bytes - at));
    }
    ok = ok && ::fsync(fd) == 0;
    const int err = errno;
    const qint64 onDisk = diskBytes(fd);
    ::close(fd);
    if (!ok)
        return "write " + name.toStdString() + ": " + std::strerror(err);
    if (size.sparse && onDisk > size.bytes / 2)
        return name.toStdString() + " is not sparse on this file system";
    return {};
}

// Values a player might have typed, some above their limits or between two
// whole numbers. The two sets differ in both regions: stamina bytes, and the
// words after the money. "Max Out Money" stays checked, as it often is.
constexpr const char *TextsA[] = {"150", "77", "999", "180", "1200", "500", "0", "12.5", "998",
    "640", "9999", "4321", "13.5", "20000"};
constexpr const char *TextsB[]
    = {"60", "33", "12", "20", "1", "2", "3", "4", "5", "6", "100", "200", "300", "400"};
static_assert(std::size(TextsA) == tln::FieldCount && std::size(TextsB) == tln::FieldCount);

void fillBoxes(tln::HeadlessControls &controls, const char *const (&texts)[tln::FieldCount])
{
    for (std::size_t i = 0; i < tln::FieldCount; ++i)
        controls.setText(tln::FieldMap[i], QString::fromLatin1(texts[i]));
    controls.setMoneyValue(1);
}

// The bytes of the file's first MinimumStateSize bytes after a save of the
// boxes: what the floor writes, and what shows that the sets differ.
QByteArray savedImage(const tln::HeadlessControls &controls)
{
    QByteArray image = baseState();
    tln::ApplySave(tln::SaveInputOf(controls), image);
    return image;
}

bool bothRegionsDiffer(const QByteArray &a, const QByteArray &b)
{
    return std::all_of(tln::SaveRegions.begin(), tln::SaveRegions.end(), [&](const tln::Region &r) {
        return QByteArrayView(a).sliced(r.offset, r.size)
            != QByteArrayView(b).sliced(r.offset, r.size);
    });
}

void benchLoad(benchmark::State &state, const QString &path)
{
    for (auto _ : state) {
        // Fresh boxes each time, so every load runs all fourteen change events.
        tln::HeadlessControls controls;
        const tln::Outcome outcome = tln::LoadState(controls, path);
        if (!outcome.ok()) {
            state.SkipWithError(outcome.message().toStdString().c_str());
            break;
        }
        benchmark::DoNotOptimize(controls);
    }
}

void diskCounter(benchmark::State &state, const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        state.counters["disk_KiB"] = static_cast<double>(diskBytes(fd)) / 1024;
        ::close(fd);
    }
}

void benchSave(benchmark::State &state, const QString &path)
{
    // After a save the boxes show what was stored, and saving that again
    // stores the same bytes: each set keeps its own boxes.
    tln::HeadlessControls sets[2];
    fillBoxes(sets[0], TextsA);
    fillBoxes(sets[1], TextsB);
    if (!bothRegionsDiffer(savedImage(sets[0]), savedImage(sets[1]))) {
        state.SkipWithError("the two sets of values do not change both save regions");
        return;
    }
    tln::Baseline baseline;
    {
        tln::HeadlessControls loaded;
        if (const tln::Outcome o = tln::LoadState(loaded, path, &baseline); !o.ok()) {
            state.SkipWithError(o.message().toStdString().c_str());
            return;
        }
    }

    // One save outside the clock leaves the file holding the second set
    // (whatever an earlier case left there), so the first round writes too.
    if (const tln::Outcome o = tln::SaveState(sets[1], path, &baseline); !o.ok()) {
        state.SkipWithError(o.message().toStdString().c_str());
        return;
    }

    qint64 writes = 0;
    tln::file::setStepHook([&writes](std::string_view step) {
        writes += step == "write";
        return true;
    });
    std::size_t turn = 0;
    for (auto _ : state) {
        const tln::Outcome outcome = tln::SaveState(sets[turn], path, &baseline);
        if (!outcome.ok()) {
            state.SkipWithError(outcome.message().toStdString().c_str());
            break;
        }
        turn ^= 1;
    }
    tln::file::setStepHook({});
    state.counters["writes"]
        = benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kAvgIterations);
    diskCounter(state, path);
    if (!state.error_occurred()
        && writes != static_cast<qint64>(tln::SaveRegions.size()) * state.iterations())
        state.SkipWithError("a round did not write both save regions");
}

void benchFloor(benchmark::State &state, const QString &path)
{
    tln::HeadlessControls sets[2];
    fillBoxes(sets[0], TextsA);
    fillBoxes(sets[1], TextsB);
    const QByteArray images[2] = {savedImage(sets[0]), savedImage(sets[1])};

    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError(std::strerror(errno));
        return;
    }
    qint64 writes = 0;
    std::size_t turn = 0;
    for (auto _ : state) {
        const char *image = images[turn].constData();
        bool ok = true;
        for (const tln::Region &r : tln::SaveRegions) {
            ok = ok
                && ::pwrite(fd, image + r.offset, static_cast<std::size_t>(r.size),
                       static_cast<off_t>(r.offset))
                    == r.size;
            ++writes;
        }
        if (!ok || ::fdatasync(fd) != 0) {
            state.SkipWithError(
                (std::string("pwrite or fdatasync failed: ") + std::strerror(errno)).c_str());
            break;
        }
        turn ^= 1;
    }
    ::close(fd);
    state.counters["writes"]
        = benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kAvgIterations);
    diskCounter(state, path);
}

// The console table, followed by the ratios that matter.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            m_seconds[run.run_name.function_name].push_back(
                run.real_accumulated_time / static_cast<double>(run.iterations));
        }
    }

    void Finalize() override
    {
        std::ostream &out = GetOutputStream();
        out << "\nRatios of median real time per operation (goals are for reading; nothing "
               "checks them):\n";
        const std::string smallest = Sizes[0].name;
        const std::string largest = Sizes[std::size(Sizes) - 1].name;
        line(out, "SaveState/" + largest, "SaveState/" + smallest, "<= 1.1");
        for (const Size &size : Sizes)
            line(out, "SaveState/" + size.name, "SaveFloor/" + size.name, "<= 1.5");
        line(out, "LoadState/" + largest, "LoadState/" + smallest, "flat");
        ConsoleReporter::Finalize();
    }

private:
    double median(const std::string &name) const
    {
        const auto found = m_seconds.find(name);
        if (found == m_seconds.end())
            return 0; // filtered out, or failed
        std::vector<double> v = found->second;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    void line(std::ostream &out, const std::string &top, const std::string &bottom,
        const char *goal) const
    {
        const double a = median(top);
        const double b = median(bottom);
        if (a <= 0 || b <= 0)
            return;
        char buf[240];
        std::snprintf(buf, sizeof buf, "  %-38s %6.2f   goal %-7s (%.1f us / %.1f us)\n",
            (top + " / " + bottom).c_str(), a / b, goal, a * 1e6, b * 1e6);
        out << buf;
    }

    std::map<std::string, std::vector<double>> m_seconds;
};

} // namespace

int main(int argc, char **argv)
{
    bool ownFormat = true;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_format", 18) == 0)
            ownFormat = false;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const QByteArray base = qgetenv("TLN_BENCH_DIR");
    QTemporaryDir dir(base.isEmpty()
            ? QDir::tempPath() + QStringLiteral("/tln-bench-XXXXXX")
            : QFile::decodeName(base) + QStringLiteral("/tln-bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "Could not make a folder for the benchmark files: %s\n",
            qPrintable(dir.errorString()));
        return 1;
    }
    std::fprintf(
        stderr, "Benchmark files in %s\n", qPrintable(QDir::toNativeSeparators(dir.path())));

    std::vector<QString> paths;
    for (const Size &size : Sizes) {
        paths.push_back(dir.filePath(QStringLiteral("state-%1.zst").arg(size.name.c_str())));
        if (const std::string error = makeFile(paths.back(), size); !error.empty()) {
            std::fprintf(stderr, "Could not make the benchmark files: %s\n", error.c_str());
            return 1;
        }
    }

    // Every load runs before the first save, so no write-back of a save's
    // bytes competes with a load.
    for (std::size_t i = 0; i < std::size(Sizes); ++i) {
        benchmark::RegisterBenchmark(("LoadState/" + Sizes[i].name).c_str(), benchLoad, paths[i])
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->MinTime(0.5);
    }
    for (std::size_t i = 0; i < std::size(Sizes); ++i) {
        benchmark::RegisterBenchmark(("SaveState/" + Sizes[i].name).c_str(), benchSave, paths[i])
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->MinTime(0.5);
        benchmark::RegisterBenchmark(("SaveFloor/" + Sizes[i].name).c_str(), benchFloor, paths[i])
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->MinTime(0.5);
    }

    if (ownFormat) {
        RatioReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                     : benchmark::ConsoleReporter::OO_Tabular);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
