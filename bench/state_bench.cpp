// How long saving and loading a save state take, by file size.
//
// A save opens the file once, locks it, reads its head and two stretches,
// writes the values whose bytes change, flushes them to the disk (fdatasync)
// and reads the stretches back; a load reads the head and the stretches. Neither touches the
// rest of the file, so neither may cost more for a bigger file. Each runs on
// three files: the smallest save state (76,645 bytes), 64 MiB written out in
// full, and 4 GiB kept sparse (a save state at the start, a hole after it).
//
//   SaveState/<size>  the editor's save without a baseline (the floor round
//                     before it is another program's write, which a save
//                     with a baseline would ask about). Two sets take turns
//                     round by round. Before each save the same file gets a
//                     floor round, the least a save that reaches the disk
//                     can do: open, lock, pwrite of each run of changed
//                     values with the other set's bytes, fdatasync, close.
//                     So the same values change in every save (a save of
//                     unchanged values writes nothing) and in every floor
//                     round.
//                     Both are timed on the wall clock, each on its own: the
//                     save is the case's time, the floor round "floor_us",
//                     and "per_floor" is save time over floor time in the
//                     same rounds, which cancels most of the disk's ups and
//                     downs. "above_us" is the median, over the rounds, of
//                     the save's time less that of the floor round just
//                     before it: what a save costs beyond the floor, paired
//                     round by round so that a slow flush in one round does
//                     not count against the other. "writes" is the writes
//                     per save as the core reports them; it must equal the
//                     runs of changed values.
//   LoadState/<size>  the editor's load into fresh boxes, wall clock.
//
// "disk_KiB" is what the file occupies on the disk after the rounds: the
// 4 GiB file must stay at about 76 KiB, its written save state.
//
// By default each case runs nine repetitions of at least 0.2 s, in random
// order among all the cases, and the console shows their mean, median,
// standard deviation and variation (the usual --benchmark_* flags override
// this). Then the program prints the medians per size and the ratios, with
// the goals beside them:
//   SaveState/4GiB / SaveState/76645B   at most 1.1: a save does not grow
//                                       (also shown each over its floor)
//   SaveState / its floor, each size    at most 1.15
//   SaveState - its floor, each size    at most 20 us (the medians of
//                                       "above_us", beside the difference of
//                                       the two medians)
//   LoadState/4GiB / LoadState/76645B   flat
// The goals are there to be read; nothing fails on them. The summary follows
// the console format only, not --benchmark_format=json or csv.
//
// Run it on the disk the saves will live on, ideally three times:
//   TLN_BENCH_DIR=/some/folder build/bench/tln_bench_state
// The files go in a new folder there (default: the system's temporary
// folder) and are removed at the end; 64 MiB of it is really written.

#include "fieldmap.h"
#include "filelayer/filelayer.h"
#include "headless.h"
#include "statebytes.h"
#include "statefile.h"
#include "states.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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

// Pseudo-random bytes, the same for the same seed.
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

// The first MinimumStateSize bytes of every file: the same in all of them,
// so the work of a load or a save is the same; only the length differs.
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
    struct stat st = {};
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
    controls.setMaxOutMoney(true);
}

// The bytes a save reads of the file after a save of the boxes: what the
// floor writes, and what shows that the sets differ.
tln::StateBytes savedBytes(const tln::HeadlessControls &controls)
{
    tln::StateBytes bytes = tln::testing::bytesOf(baseState());
    tln::ApplySave(tln::SaveInputOf(controls), bytes);
    return bytes;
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

// The floor: the least a save that reaches the disk can do. Open the file,
// lock it, pwrite each run of changed values from bytes, fdatasync, close.
std::string floorRound(
    const QByteArray &name, const std::vector<tln::Region> &runs, const tln::StateBytes &bytes)
{
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return std::string("open: ") + std::strerror(errno);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    std::string error;
    if (::fcntl(fd, F_OFD_SETLKW, &lock) != 0)
        error = std::string("lock: ") + std::strerror(errno);
    for (const tln::Region &r : runs) {
        if (!error.empty())
            break;
        const ssize_t n = ::pwrite(fd, bytes.view(r).data(), static_cast<std::size_t>(r.size),
            static_cast<off_t>(r.offset));
        if (n != r.size)
            error = std::string("pwrite: ") + (n < 0 ? std::strerror(errno) : "short write");
    }
    if (error.empty() && ::fdatasync(fd) != 0)
        error = std::string("fdatasync: ") + std::strerror(errno);
    ::close(fd);
    return error;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The rounds take turns between two sets of box values. Each round is a
// floor round that writes the other set's bytes, then the save of this
// round's set, so both regions change in every save and in every floor
// round. Each is timed on the wall clock; the save's time is the
// case's time, the floor's the "floor_us" counter, and "per_floor" is the
// save's time over the floor's in the same rounds.
void benchSave(benchmark::State &state, const QString &path)
{
    // After a save the boxes show what was stored, and saving that again
    // stores the same bytes: each set keeps its own boxes.
    tln::HeadlessControls sets[2];
    fillBoxes(sets[0], TextsA);
    fillBoxes(sets[1], TextsB);
    const tln::StateBytes images[2] = {savedBytes(sets[0]), savedBytes(sets[1])};
    const std::vector<tln::Region> runs = tln::ChangedRuns(images[0], images[1]);
    if (!std::all_of(tln::SaveRegions.begin(), tln::SaveRegions.end(), [&](const tln::Region &r) {
            return std::any_of(runs.begin(), runs.end(),
                [&](const tln::Region &run) { return r.holds(run.offset, run.size); });
        })) {
        state.SkipWithError("the two sets of values do not change both save regions");
        return;
    }
    // The floor rounds write the file as another program would, so each
    // save runs as the core's save without a baseline: it writes whatever
    // the file holds.
    const QByteArray name = QFile::encodeName(path);
    // Values both sets store alike (the money, say) are put in place once,
    // so that every round changes exactly the runs that differ.
    const std::vector<tln::Region> stretches(tln::SaveRegions.begin(), tln::SaveRegions.end());
    if (const std::string error = floorRound(name, stretches, images[1]); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }

    qint64 writes = 0;
    tln::file::setStepHook([&writes](std::string_view step) {
        writes += step == "write";
        return true;
    });
    double saveSeconds = 0;
    double floorSeconds = 0;
    std::vector<double> above; // each round's save less its floor, seconds
    std::size_t turn = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (const std::string error = floorRound(name, runs, images[turn ^ 1]); !error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        const double floor = secondsSince(start);
        floorSeconds += floor;

        start = std::chrono::steady_clock::now();
        const tln::Outcome outcome = tln::SaveState(sets[turn], path);
        const double seconds = secondsSince(start);
        if (!outcome.ok()) {
            state.SkipWithError(outcome.message().toStdString().c_str());
            break;
        }
        state.SetIterationTime(seconds);
        saveSeconds += seconds;
        above.push_back(seconds - floor);
        turn ^= 1;
    }
    tln::file::setStepHook({});

    state.counters["floor_us"]
        = benchmark::Counter(floorSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["per_floor"] = floorSeconds > 0 ? saveSeconds / floorSeconds : 0;
    if (!above.empty()) {
        const auto middle = above.begin() + static_cast<std::ptrdiff_t>(above.size() / 2);
        std::nth_element(above.begin(), middle, above.end());
        state.counters["above_us"] = *middle * 1e6;
    }
    state.counters["writes"]
        = benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kAvgIterations);
    diskCounter(state, path);
    if (!state.error_occurred() && writes != static_cast<qint64>(runs.size()) * state.iterations())
        state.SkipWithError("a save did not write each run of changed values once");
}

// Whether a run ended early, by an error or a skip, and so has no figures:
// Google Benchmark 1.8 replaced the run's error_occurred with skipped, and
// Debian 12 has 1.7.
template <typename Run> bool endedEarly(const Run &run)
{
    if constexpr (requires { run.skipped; })
        return run.skipped != decltype(run.skipped){};
    else
        return run.error_occurred;
}

// The console table, followed by the ratios that matter.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (endedEarly(run) || run.iterations == 0)
                continue;
            const auto counter = [&](const char *name) {
                const auto found = run.counters.find(name);
                return found == run.counters.end() ? 0.0 : found->second.value;
            };
            const Figures f{run.real_accumulated_time / static_cast<double>(run.iterations),
                counter("floor_us") * 1e-6, counter("per_floor"), counter("above_us") * 1e-6};
            const std::string &name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration)
                m_rounds[name].push_back(f);
            else if (run.aggregate_name == "median")
                m_medians[name] = f;
        }
    }

    void Finalize() override
    {
        std::ostream &out = GetOutputStream();
        char buf[240];
        out << "\nMedians over the repetitions (goals are for reading; nothing checks them):\n"
               "  size        save us   floor us   save/floor   load us\n";
        for (const Size &size : Sizes) {
            const Figures save = median("SaveState/" + size.name);
            const Figures load = median("LoadState/" + size.name);
            if (save.time <= 0 && load.time <= 0)
                continue; // filtered out, or failed
            // A value that was not measured shows as a dash.
            const auto cell = [](double value, int width, int decimals) {
                char text[40];
                if (value > 0)
                    std::snprintf(text, sizeof text, "%*.*f", width, decimals, value);
                else
                    std::snprintf(text, sizeof text, "%*s", width, "-");
                return std::string(text);
            };
            std::snprintf(buf, sizeof buf, "  %-10s %s   %s   %s   %s\n", size.name.c_str(),
                cell(save.time * 1e6, 8, 1).c_str(), cell(save.floor * 1e6, 8, 1).c_str(),
                cell(save.perFloor, 10, 2).c_str(), cell(load.time * 1e6, 7, 2).c_str());
            out << buf;
        }
        const std::string small = Sizes[0].name;
        const std::string large = Sizes[std::size(Sizes) - 1].name;
        const Figures saveSmall = median("SaveState/" + small);
        const Figures saveLarge = median("SaveState/" + large);
        const auto line
            = [&](const std::string &what, double top, double bottom, const char *goal) {
                  if (top <= 0 || bottom <= 0)
                      return; // filtered out, or failed
                  std::snprintf(buf, sizeof buf, "  %-42s %6.2f   goal %s\n", what.c_str(),
                      top / bottom, goal);
                  out << buf;
              };
        line("SaveState/" + large + " / SaveState/" + small, saveLarge.time, saveSmall.time,
            "<= 1.1");
        line("  the same, each over its own floor", saveLarge.perFloor, saveSmall.perFloor,
            "<= 1.1");
        for (const Size &size : Sizes)
            line("SaveState/" + size.name + " / its floor",
                median("SaveState/" + size.name).perFloor, 1, "<= 1.15");
        for (const Size &size : Sizes) {
            const Figures save = median("SaveState/" + size.name);
            if (save.time <= 0 || save.floor <= 0)
                continue;
            std::snprintf(buf, sizeof buf,
                "  %-42s %6.1f   goal <= 20 (medians' difference %.1f)\n",
                ("SaveState/" + size.name + " - its floor, us").c_str(), save.above * 1e6,
                (save.time - save.floor) * 1e6);
            out << buf;
        }
        line("LoadState/" + large + " / LoadState/" + small, median("LoadState/" + large).time,
            median("LoadState/" + small).time, "flat");
        ConsoleReporter::Finalize();
    }

private:
    struct Figures {
        double time = 0; // seconds per operation
        double floor = 0; // seconds per floor round
        double perFloor = 0;
        double above = 0; // seconds: the median of a save less its floor, round by round
    };

    // The medians the library computed over the repetitions, or, when only
    // the repetitions themselves were reported, their medians.
    Figures median(const std::string &name) const
    {
        if (const auto found = m_medians.find(name); found != m_medians.end())
            return found->second;
        const auto found = m_rounds.find(name);
        if (found == m_rounds.end())
            return {}; // filtered out, or failed
        const auto of = [&](double Figures::*field) {
            std::vector<double> v;
            for (const Figures &f : found->second)
                v.push_back(f.*field);
            std::sort(v.begin(), v.end());
            const std::size_t n = v.size();
            return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
        };
        return {
            of(&Figures::time), of(&Figures::floor), of(&Figures::perFloor), of(&Figures::above)};
    }

    std::map<std::string, std::vector<Figures>> m_rounds;
    std::map<std::string, Figures> m_medians;
};

} // namespace

int main(int argc, char **argv)
{
    // Other programs' disk traffic comes in bursts. Nine short repetitions
    // of each case, run in random order, spread a burst over all the cases
    // instead of one, and the ratios use the medians. Given first, so that
    // the same flags on the command line win.
    std::vector<char *> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=9";
    char minTime[] = "--benchmark_min_time=0.2";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_display_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions, minTime, interleave, aggregates});
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);

    bool ownFormat = true;
    for (int i = 1; i < count; ++i)
        if (std::strncmp(args[i], "--benchmark_format", 18) == 0)
            ownFormat = false;

    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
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

    for (std::size_t i = 0; i < std::size(Sizes); ++i) {
        const std::string &n = Sizes[i].name;
        // Both on the wall clock, since a save waits for the disk.
        benchmark::RegisterBenchmark(("LoadState/" + n).c_str(), benchLoad, paths[i])
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        // Timed around each save alone, without the floor rounds between.
        benchmark::RegisterBenchmark(("SaveState/" + n).c_str(), benchSave, paths[i])
            ->Unit(benchmark::kMicrosecond)
            ->UseManualTime();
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
