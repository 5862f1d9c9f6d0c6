// What other programs and Windows itself do to a save state, under Wine:
// another program (tln_hold.exe, started here) holds the file for a moment,
// and a save or load waits for it, or holds it longer, and the refusal says
// what it denies; and the VirtualStore copy that Windows keeps of a file
// under Program Files for older games is named after the load, in a box of
// the window; an error without words of its own quotes Windows'. What Wine
// cannot show (delete-pending files, range locks on
// reads and writes, 128-bit file ids, short names) is tested by its rules in
// tests/unit/tst_windows_rules.cpp.

#include "filecase.h"
#include "filelayer/filelayer.h"
#include "filelayer/winerrors.h"
#include "files.h"
#include "frmeditor.h"
#include "headless.h"
#include "statefile.h"
#include "states.h"
#include "windowsfiles.h"
#include "windowtesting.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <optional>

using namespace tln;
using namespace tln::testing;

namespace {

// Another program holding the file: tln_hold.exe, beside this test. Started
// by hold(), which returns once the program has the file open.
class Holder {
public:
    ~Holder() { m_process.waitForFinished(30000); }

    bool hold(const QString &path, const QString &access, const QString &sharing, int ms,
        const QString &readyFile)
    {
        QFile::remove(readyFile);
        m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tln_hold.exe"),
            {QDir::toNativeSeparators(path), access, sharing, QString::number(ms),
                QDir::toNativeSeparators(readyFile)});
        if (!m_process.waitForStarted(30000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(readyFile)) {
            if (m_process.state() == QProcess::NotRunning || waited.elapsed() > 30000)
                return false;
            QThread::msleep(5);
        }
        return true;
    }
    // Whether it held the file and let go as asked.
    bool heldAndLetGo()
    {
        return m_process.waitForFinished(30000) && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
};

// The Wood box's text after a load of the sample state.
QString sampleWood()
{
    return QString::number(sampleValue(field("txtWood")));
}

// A folder the system names by an environment variable, with its own
// separators.
QString systemFolder(const char *variable)
{
    return QDir::fromNativeSeparators(qEnvironmentVariable(variable));
}

} // namespace

class TestWindowsOthers : public FileCase {
    Q_OBJECT

protected slots:
    void init();
    void cleanup();

private slots:
    void anotherProgramHoldsTheFile_data();
    void anotherProgramHoldsTheFile();
    void virtualStoreCopy_data();
    void virtualStoreCopy();
    void virtualStoreCopyShownAfterLoad();
    void unexpectedErrorQuotesWindows();

private:
    // A file under Program Files and, when asked, its VirtualStore copy,
    // both in folders of this test's own, removed afterwards.
    bool makeVirtualized(bool withCopy, const char *folder = "ProgramFiles");
    void removeVirtualized();

    QByteArray m_state = sampleState();
    QString m_programFolder; // under %ProgramFiles% or %ProgramData%
    QString m_storeFolder; // the same under %LOCALAPPDATA%\VirtualStore
};

void TestWindowsOthers::init()
{
    FileCase::init();
    QVERIFY(writeFile(m_path, m_state));
}

void TestWindowsOthers::cleanup()
{
    removeVirtualized();
    FileCase::cleanup();
}

void TestWindowsOthers::anotherProgramHoldsTheFile_data()
{
    QTest::addColumn<bool>("saving");
    QTest::addColumn<QString>("access");
    QTest::addColumn<QString>("sharing");
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("reason"); // empty: it waits and succeeds
    const QString write = QStringLiteral(
        "another program has the file open and does not let others write it; try again");
    const QString read = QStringLiteral(
        "another program has the file open and does not let others read it; try again");
    // clang-format off
    QTest::newRow("save, held half a second without write sharing") << true << "readwrite" << "r" << 500 << "";
    QTest::newRow("save, held three seconds without write sharing") << true << "readwrite" << "r" << 3000 << write;
    QTest::newRow("save, held half a second without any sharing") << true << "readwrite" << "none" << 500 << "";
    QTest::newRow("save, held three seconds without read sharing") << true << "read" << "w" << 3000 << read;
    QTest::newRow("load, held half a second without read sharing") << false << "read" << "w" << 500 << "";
    QTest::newRow("load, held three seconds without read sharing") << false << "read" << "w" << 3000 << read;
    QTest::newRow("load, held three seconds without write sharing") << false << "readwrite" << "r" << 3000 << "";
    // clang-format on
}

// A program that has the file for a moment (a sync client, the search
// indexer, a virus scanner) is waited for, up to about a second; one that
// holds it longer is named, with what it denies, and the file stays as it
// was.
void TestWindowsOthers::anotherProgramHoldsTheFile()
{
    QFETCH(bool, saving);
    QFETCH(QString, access);
    QFETCH(QString, sharing);
    QFETCH(int, ms);
    QFETCH(QString, reason);

    HeadlessControls controls;
    if (saving) {
        const Outcome loaded = LoadState(controls, m_path);
        QVERIFY2(loaded.ok(), qPrintable(loaded.message()));
        controls.setText(field("txtWood"), QStringLiteral("123"));
        Holder other;
        QVERIFY(other.hold(m_path, access, sharing, ms, m_dir->filePath(QStringLiteral("ready"))));
        QElapsedTimer took;
        took.start();
        const Outcome saved = SaveState(controls, m_path, &*loaded.baseline());
        if (reason.isEmpty()) {
            QVERIFY2(saved.ok(), qPrintable(saved.message()));
        } else {
            QCOMPARE(saved.status(), Outcome::Status::Failed);
            QVERIFY2(saved.message().contains(reason), qPrintable(saved.message()));
            QVERIFY2(saved.message().contains(QStringLiteral("The file was not changed.")),
                qPrintable(saved.message()));
            // It waited for the other program first, about a second.
            QVERIFY2(took.elapsed() >= 900, qPrintable(QString::number(took.elapsed())));
        }
        QVERIFY(other.heldAndLetGo());
        QCOMPARE(readFile(m_path),
            reason.isEmpty() ? withField(m_state, field("txtWood"), 123) : m_state);
    } else {
        Holder other;
        QVERIFY(other.hold(m_path, access, sharing, ms, m_dir->filePath(QStringLiteral("ready"))));
        QElapsedTimer took;
        took.start();
        const Outcome loaded = LoadState(controls, m_path);
        if (reason.isEmpty()) {
            QVERIFY2(loaded.ok(), qPrintable(loaded.message()));
            QCOMPARE(controls.text(field("txtWood")), sampleWood());
        } else {
            QCOMPARE(loaded.status(), Outcome::Status::Failed);
            QVERIFY2(loaded.message().contains(reason), qPrintable(loaded.message()));
            QVERIFY2(took.elapsed() >= 900, qPrintable(QString::number(took.elapsed())));
            QCOMPARE(controls.text(field("txtWood")), QString());
        }
        QVERIFY(other.heldAndLetGo());
        QCOMPARE(readFile(m_path), m_state);
    }
}

// A game's folder under a virtualized folder (%ProgramFiles% unless said),
// with its save state, and the VirtualStore copy of that when withCopy.
bool TestWindowsOthers::makeVirtualized(bool withCopy, const char *folder)
{
    const QString programFiles = systemFolder(folder);
    const QString localAppData = systemFolder("LOCALAPPDATA");
    if (programFiles.size() < 3 || localAppData.isEmpty())
        return false;
    const QString game
        = QStringLiteral("/TLN test game %1").arg(QCoreApplication::applicationPid());
    m_programFolder = programFiles + game;
    m_storeFolder = localAppData + QStringLiteral("/VirtualStore") + programFiles.mid(2) + game;
    if (!QDir().mkpath(m_programFolder) || !writeFile(m_programFolder + "/game.zst", m_state))
        return false;
    return !withCopy
        || (QDir().mkpath(m_storeFolder)
            && writeFile(m_storeFolder + "/game.zst", withField(m_state, field("txtWood"), 7)));
}

void TestWindowsOthers::removeVirtualized()
{
    if (!m_programFolder.isEmpty())
        QDir(m_programFolder).removeRecursively();
    if (!m_storeFolder.isEmpty())
        QDir(m_storeFolder).removeRecursively();
    m_programFolder.clear();
    m_storeFolder.clear();
}

void TestWindowsOthers::virtualStoreCopy_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("withCopy");
    QTest::addColumn<bool>("named");
    // clang-format off
    QTest::newRow("under Program Files, a copy there") << "program files" << true << true;
    QTest::newRow("under Program Files, no copy") << "program files" << false << false;
    QTest::newRow("under Program Files by its short name, a copy there") << "short name" << true << true;
    QTest::newRow("under ProgramData, a copy there") << "program data" << true << true;
    QTest::newRow("outside the virtualized folders, a copy where it would be") << "temp" << true << false;
    // clang-format on
}

// A file under Program Files or ProgramData that has a VirtualStore copy
// (made by hand here: Wine does not virtualize) is named with it
// after the load; the file the user chose is the one loaded, as always.
void TestWindowsOthers::virtualStoreCopy()
{
    QFETCH(QString, where);
    QFETCH(bool, withCopy);
    QFETCH(bool, named);

    QString path;
    QString copy;
    if (where == u"temp") {
        // The temporary folder, and a copy where the VirtualStore would keep
        // one if it were virtualized.
        path = m_path;
        m_storeFolder = systemFolder("LOCALAPPDATA") + QStringLiteral("/VirtualStore")
            + QDir::fromNativeSeparators(m_dir->path()).mid(2);
        QVERIFY(QDir().mkpath(m_storeFolder));
        QVERIFY(writeFile(m_storeFolder + "/game.zst", withField(m_state, field("txtWood"), 7)));
    } else {
        QVERIFY(
            makeVirtualized(withCopy, where == u"program data" ? "ProgramData" : "ProgramFiles"));
        path = m_programFolder + "/game.zst";
        copy = m_storeFolder + "/game.zst";
        if (where == u"short name") {
            const std::wstring wide = windowsPath(path);
            wchar_t shortName[MAX_PATH] = {};
            const DWORD n = ::GetShortPathNameW(wide.c_str(), shortName, MAX_PATH);
            QVERIFY(n > 0 && n < MAX_PATH);
            const QString shortPath = QString::fromWCharArray(shortName, n);
            if (shortPath.compare(QDir::toNativeSeparators(path), Qt::CaseInsensitive) == 0)
                QSKIP("This file system gives no short names");
            path = shortPath;
        }
    }

    HeadlessControls controls;
    const Outcome loaded = LoadState(controls, path);
    QVERIFY2(loaded.ok(), qPrintable(loaded.message()));
    // The file chosen is the one loaded, not the copy (whose Wood is 7).
    QCOMPARE(controls.text(field("txtWood")), sampleWood());
    QCOMPARE(loaded.virtualStoreCopy().has_value(), named);
    if (!named) {
        QCOMPARE(loaded.notice(), QString());
        return;
    }
    QCOMPARE(QDir::fromNativeSeparators(loaded.virtualStoreCopy()->copy).toLower(), copy.toLower());
    QCOMPARE(QDir::fromNativeSeparators(loaded.virtualStoreCopy()->file).toLower(),
        (m_programFolder + "/game.zst").toLower());
    const QString notice = loaded.notice();
    QVERIFY2(notice.contains(loaded.virtualStoreCopy()->copy), qPrintable(notice));
    QVERIFY2(notice.contains(loaded.virtualStoreCopy()->file), qPrintable(notice));
    QVERIFY2(notice.contains(QStringLiteral("older games read and write that copy")),
        qPrintable(notice));
    QVERIFY2(notice.contains(QStringLiteral("last written ")), qPrintable(notice));
}

// In the window: the load works, and a box titled TLN says it.
void TestWindowsOthers::virtualStoreCopyShownAfterLoad()
{
    QVERIFY(makeVirtualized(true));
    frmEditor window;
    MessageRecorder recorder;
    window.setMessageSink(&recorder);
    window.openFile(m_programFolder + "/game.zst");
    QCOMPARE(window.loadedFile(), m_programFolder + "/game.zst");
    QCOMPARE(window.box(field("txtWood"))->text(), sampleWood());
    QCOMPARE(recorder.shown.size(), 1);
    QCOMPARE(recorder.shown[0].title, QStringLiteral("TLN"));
    QCOMPARE(recorder.shown[0].icon, QMessageBox::Information);
    QVERIFY2(recorder.shown[0].text.contains(QStringLiteral("VirtualStore")),
        qPrintable(recorder.shown[0].text));
}

// An error the layer has no words of its own for reads as Windows' number
// and Windows' own words, quoted (here ERROR_INVALID_FUNCTION).
void TestWindowsOthers::unexpectedErrorQuotesWindows()
{
    const QString reason = file::describe(file::win::reasonOf(quint32(ERROR_INVALID_FUNCTION)));
    QVERIFY2(reason.startsWith(QStringLiteral("Windows error 1 \"")), qPrintable(reason));
    QVERIFY2(reason.size() > 20 && reason.endsWith(u'"') && !reason.endsWith(QStringLiteral(".\"")),
        qPrintable(reason));
}

QTEST_MAIN(TestWindowsOthers)
#include "tst_windows_others.moc"
