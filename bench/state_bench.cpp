// How long loading and saving a save state take, by file size.
//
// Loading reads only the bytes of the fourteen fields, so its cost must not
// grow with the file. Saving rewrites the whole file through a temporary file
// that replaces it, so its cost does grow; it is measured next to the least
// any safe in-place save can cost: copy the file to a new file in the same
// folder, sync it to disk, rename it over the old one. Both run in the same
// process on the same files, and the program ends with the ratios.

#include "fieldmap.h"
#include "headless.h"
#include "statefile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 Sizes[] = {tln::MinimumStateSize, qint64{1} << 20, qint64{64} << 20};

// Same seed for every size: the field bytes, and so the work of a load, are
// the same in every file; only the length differs.
bool writeStateFile(const QString &path, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    std::mt19937_64 random(20240601);
    for (qint64 i = 0; i < size; i += 8) {
        const quint64 r = random();
        std::memcpy(bytes.data() + i, &r, static_cast<std::size_t>(std::min<qint64>(8, size - i)));
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == size && file.flush();
}

// Values a player might have typed, some above their limits.
void fillBoxes(tln::HeadlessControls &controls)
{
    const char *texts[] = {"150", "77", "999", "180", "1200", "500", "0", "12.5", "998", "640",
        "9999", "4321", "13.5", "20000"};
    for (std::size_t i = 0; i < tln::FieldCount; ++i)
        controls.setText(tln::FieldMap[i], QString::fromLatin1(texts[i]));
    controls.setMaxOutMoney(true);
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

void benchSave(benchmark::State &state, const QString &path)
{
    tln::HeadlessControls controls;
    fillBoxes(controls);
    for (auto _ : state) {
        const tln::Outcome outcome = tln::SaveState(controls, path);
        if (!outcome.ok()) {
            state.SkipWithError(outcome.message().toStdString().c_str());
            break;
        }
    }
}

bool readAll(int fd, std::vector<char> &buf)
{
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return false;
    buf.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < buf.size()) {
        const ssize_t n = ::read(fd, buf.data() + done, buf.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const std::vector<char> &buf)
{
    std::size_t done = 0;
    while (done < buf.size()) {
        const ssize_t n = ::write(fd, buf.data() + done, buf.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The floor: plain system calls, one buffer kept between rounds, nothing else.
std::string copySyncRename(const std::string &path, std::vector<char> &buf)
{
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return "open " + path + ": " + std::strerror(errno);
    const bool read = readAll(in, buf);
    ::close(in);
    if (!read)
        return "read " + path + " failed";
    const std::string tmp = path + ".floor";
    const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        return "open " + tmp + ": " + std::strerror(errno);
    const bool written = writeAll(out, buf) && ::fsync(out) == 0;
    ::close(out);
    if (!written)
        return "write " + tmp + " failed";
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
        return "rename " + tmp + ": " + std::strerror(errno);
    return {};
}

void benchFloor(benchmark::State &state, const QString &path)
{
    const std::string native = QFile::encodeName(path).toStdString();
    std::vector<char> buf;
    for (auto _ : state) {
        const std::string error = copySyncRename(native, buf);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}

// The console table, followed by the ratios that matter: a save against its
// floor, and the largest load against the smallest.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            Mean &m = m_seconds[run.run_name.function_name];
            m.sum += run.real_accumulated_time / static_cast<double>(run.iterations);
            ++m.count;
        }
    }

    void Finalize() override
    {
        std::ostream &out = GetOutputStream();
        out << "\nRatios of real time per operation:\n";
        for (qint64 size : Sizes) {
            const std::string n = std::to_string(size);
            line(out, "SaveState / floor, " + n + " bytes", "SaveState/" + n, "CopyFloor/" + n);
        }
        const std::string smallest = std::to_string(Sizes[0]);
        const std::string largest = std::to_string(Sizes[std::size(Sizes) - 1]);
        line(out, "LoadState " + largest + " / " + smallest + " bytes", "LoadState/" + largest,
            "LoadState/" + smallest);
        ConsoleReporter::Finalize();
    }

private:
    struct Mean {
        double sum = 0;
        int count = 0;
    };

    void line(std::ostream &out, const std::string &what, const std::string &top,
        const std::string &bottom) const
    {
        const auto a = m_seconds.find(top);
        const auto b = m_seconds.find(bottom);
        if (a == m_seconds.end() || b == m_seconds.end() || b->second.sum <= 0)
            return; // filtered out, or failed
        const double ta = a->second.sum / a->second.count;
        const double tb = b->second.sum / b->second.count;
        char buf[200];
        std::snprintf(buf, sizeof buf, "  %-42s %7.2f   (%.3f ms / %.3f ms)\n", what.c_str(),
            ta / tb, ta * 1e3, tb * 1e3);
        out << buf;
    }

    std::map<std::string, Mean> m_seconds;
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

    // Every load runs before the first save, so no write-back of a save's
    // bytes competes with a load.
    for (qint64 size : Sizes) {
        const QString loadPath = dir.filePath(QStringLiteral("load-%1.zst").arg(size));
        const QString savePath = dir.filePath(QStringLiteral("save-%1.zst").arg(size));
        if (!writeStateFile(loadPath, size) || !writeStateFile(savePath, size)) {
            std::fprintf(stderr, "Could not write the %lld-byte benchmark files in %s\n",
                static_cast<long long>(size), qPrintable(dir.path()));
            return 1;
        }
        benchmark::RegisterBenchmark(
            ("LoadState/" + std::to_string(size)).c_str(), benchLoad, loadPath)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->MinTime(0.5);
    }
    // A 64 MiB save takes about a tenth of a second; half a second of rounds
    // gives a steady figure and keeps each case short.
    for (qint64 size : Sizes) {
        const std::string n = std::to_string(size);
        const QString savePath = dir.filePath(QStringLiteral("save-%1.zst").arg(size));
        benchmark::RegisterBenchmark(("SaveState/" + n).c_str(), benchSave, savePath)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
        benchmark::RegisterBenchmark(("CopyFloor/" + n).c_str(), benchFloor, savePath)
            ->Unit(benchmark::kMillisecond)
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
