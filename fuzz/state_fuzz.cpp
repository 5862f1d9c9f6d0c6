// libFuzzer target: loading and saving a generated save state (see checks.h).
#include "checks.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Every input writes and replaces a file, and each save syncs it to disk: a
// folder in memory (/dev/shm) keeps that from dominating the run.
// TLN_FUZZ_TMPDIR chooses another place.
QTemporaryDir &workDir()
{
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        QString base = qEnvironmentVariable("TLN_FUZZ_TMPDIR");
        if (base.isEmpty())
            base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                      : QDir::tempPath();
        return std::make_unique<QTemporaryDir>(base + QStringLiteral("/tln-fuzz-XXXXXX"));
    }();
    return *dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QTemporaryDir &dir = workDir();
    if (!dir.isValid()) {
        std::fprintf(
            stderr, "Could not make a working folder: %s\n", qUtf8Printable(dir.errorString()));
        std::exit(2);
    }
    const QString failure = tln::fuzz::checkStateInput(data, size, dir.path());
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "CHECK FAILED: %s\n", qUtf8Printable(failure));
        std::abort();
    }
    return 0;
}
