// Every seed of the fuzzers and every input they once found at fault, run
// through the same checks as under the fuzzer, so a fault that came back
// shows in the ordinary build. To keep a new input, copy the fuzzer's
// reproducer into the folder of its target beside this file (numeric/, hex/
// or state/) under a name that says what it caught.

#include "checks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>

class FuzzRegressions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void replay_data();
    void replay();
};

namespace {
const char *const Targets[] = {"numeric", "hex", "state"};
}

void FuzzRegressions::initTestCase()
{
    // A wrong path would leave the table empty and the test passing.
    for (const char *target : Targets)
        QVERIFY2(QDir(QStringLiteral(TLN_FUZZ_SEEDS "/") + QLatin1String(target)).exists(),
            qPrintable(QStringLiteral("no seeds for %1 in %2")
                           .arg(QLatin1String(target), TLN_FUZZ_SEEDS)));
}

void FuzzRegressions::replay_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("path");
    const std::pair<const char *, QString> roots[]
        = {{"seed", QStringLiteral(TLN_FUZZ_SEEDS)}, {"kept", QStringLiteral(TLN_FUZZ_KEPT)}};
    for (const auto &[kind, root] : roots) {
        for (const char *target : Targets) {
            const QDir dir(root + u'/' + QLatin1String(target));
            for (const QFileInfo &file : dir.entryInfoList(QDir::Files, QDir::Name))
                QTest::addRow("%s %s/%s", kind, target, qPrintable(file.fileName()))
                    << QString::fromLatin1(target) << file.filePath();
        }
    }
}

void FuzzRegressions::replay()
{
    QFETCH(QString, target);
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    const QByteArray input = file.readAll();
    const auto *data = reinterpret_cast<const std::uint8_t *>(input.constData());
    const auto size = static_cast<std::size_t>(input.size());

    QString failure;
    if (target == u"numeric") {
        failure = tln::fuzz::checkNumericInput(data, size);
    } else if (target == u"hex") {
        failure = tln::fuzz::checkHexInput(data, size);
    } else {
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        failure = tln::fuzz::checkStateInput(data, size, dir.path());
    }
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QTEST_APPLESS_MAIN(FuzzRegressions)
#include "tst_fuzzregressions.moc"
