// Reading a save state into the boxes: what is shown, in which order, and
// that a load which cannot finish changes no box and no byte.

#include "badtargets.h"
#include "boxes.h"
#include "faultseam.h"
#include "filecase.h"
#include "files.h"
#include "headless.h"
#include "refusalrows.h"
#include "statefile.h"
#include "states.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

using namespace tln;
using namespace tln::testing;

class TestLoadState : public FileCase {
    Q_OBJECT

private slots:
    void cleanup();

    void showsStoredValues_data();
    void showsStoredValues();
    void readsEveryFieldFromItsOwnBytes();
    void readsWordsUnsigned_data();
    void readsWordsUnsigned();
    void allZeroShowsZero();
    void headsThatOnlyBeginLikeACompressedOne_data();
    void headsThatOnlyBeginLikeACompressedOne();
    void setsBoxesInFieldOrderWhileBusy();
    void leavesFileUnchanged_data();
    void leavesFileUnchanged();
    void sameFileTwiceSameTexts();

    void refused_data();
    void refused();
    void faultSweep();
    void anyNameThatRoundTripsLoads();
    void nameWithoutAnEncodingIsRefused();
};

void TestLoadState::cleanup()
{
    removeUnnamedFiles(m_dir->path());
    FileCase::cleanup();
}

void TestLoadState::showsStoredValues_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<uint>("stored");
    QTest::addColumn<QString>("shown");

    // clang-format off
    QTest::newRow("wood 999") << "txtWood" << 999u << "999";
    QTest::newRow("potato 9999") << "txtPotato" << 9999u << "9999";
    QTest::newRow("stamina 250") << "txtMStam" << 250u << "200";
    QTest::newRow("stamina 255") << "txtMStam" << 255u << "200";
    QTest::newRow("current stamina 255") << "txtCStam" << 255u << "200";
    QTest::newRow("current stamina 0") << "txtCStam" << 0u << "0";
    QTest::newRow("max stamina 57 as stored") << "txtMStam" << 57u << "57";
    QTest::newRow("corn 65535") << "txtCorn" << 65535u << "9999";
    QTest::newRow("wood FF FF") << "txtWood" << 0xFFFFu << "999";
    QTest::newRow("food FF FF") << "txtFood" << 0xFFFFu << "200";
    QTest::newRow("love 1000") << "txtEvaLove" << 1000u << "999";
    QTest::newRow("wood 1500") << "txtWood" << 1500u << "999";
    QTest::newRow("corn 8000 (negative as signed)") << "txtCorn" << 0x8000u << "9999";
    QTest::newRow("happiness 7FFF") << "txtHappy" << 0x7FFFu << "999";
    QTest::newRow("tomatoes 10000") << "txtTomat" << 10000u << "9999";
    QTest::newRow("food at its limit") << "txtFood" << 200u << "200";
    QTest::newRow("food one above") << "txtFood" << 201u << "200";
    // clang-format on
}

void TestLoadState::showsStoredValues()
{
    QFETCH(QString, box);
    QFETCH(uint, stored);
    QFETCH(QString, shown);

    const Field &f = field(qPrintable(box));
    QByteArray state = sampleState();
    setField(state, f, stored);
    const QString path = m_dir->makeFile(QStringLiteral("state.zst"), state);

    HeadlessControls controls;
    const Outcome outcome = LoadState(controls, path);
    QVERIFY2(outcome.ok(), qPrintable(outcome.message()));
    for (const Field &other : FieldMap) {
        const QString expected = &other == &f ? shown : QString::number(sampleValue(other));
        QCOMPARE(controls.text(other), expected);
    }
    QVERIFY(!controls.busy());
}

// Each field comes from its own offset, low byte first: a shifted offset or
// swapped bytes would show another field's value.
void TestLoadState::readsEveryFieldFromItsOwnBytes()
{
    for (int seed : {0, 1, 2}) {
        const QString path
            = m_dir->makeFile(QStringLiteral("state.zst"), sampleState(KnownStateSize, seed));
        PlainControls controls;
        QVERIFY(LoadState(controls, path).ok());
        for (const Field &f : FieldMap)
            QCOMPARE(controls.text(f), QString::number(sampleValue(f)));
    }
}

void TestLoadState::readsWordsUnsigned_data()
{
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("FF FF is 65535, not -1") << 0xFF << 0xFF << "65535";
    QTest::newRow("00 80 is 32768") << 0x00 << 0x80 << "32768";
    QTest::newRow("FF 7F is 32767") << 0xFF << 0x7F << "32767";
    QTest::newRow("low byte first") << 0x02 << 0x01 << "258";
    QTest::newRow("E7 03 is 999") << 0xE7 << 0x03 << "999";
    QTest::newRow("zero") << 0x00 << 0x00 << "0";
    // clang-format on
}

// Without limits in the way, the decimal text LoadState sets is visible as is.
void TestLoadState::readsWordsUnsigned()
{
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(QString, text);

    QByteArray state = sampleState();
    const Field &wood = field("txtWood");
    const Field &potato = field("txtPotato");
    setBytes(state, known(wood).offset, {low, high});
    setBytes(state, known(potato).offset, {low, high});
    setField(state, field("txtMStam"), static_cast<quint32>(low));
    const QString path = m_dir->makeFile(QStringLiteral("state.zst"), state);

    PlainControls controls;
    QVERIFY(LoadState(controls, path).ok());
    QCOMPARE(controls.text(wood), text);
    QCOMPARE(controls.text(potato), text);
    QCOMPARE(controls.text(field("txtMStam")), QString::number(low));
}

void TestLoadState::allZeroShowsZero()
{
    const QString path
        = m_dir->makeFile(QStringLiteral("zero.zst"), QByteArray(KnownStateSize, '\0'));
    HeadlessControls controls;
    setBoxTexts(controls, userEdits());
    QVERIFY(LoadState(controls, path).ok());
    QCOMPARE(boxTexts(controls), QStringList(FieldCount, QStringLiteral("0")));
}

void TestLoadState::headsThatOnlyBeginLikeACompressedOne_data()
{
    QTest::addColumn<QByteArray>("head");
    // clang-format off
    QTest::newRow("gzip's magic without its method") << QByteArray("\x1F\x8B\x00", 3);
    QTest::newRow("bzip2's magic without a block size") << QByteArray("BZh\x00", 4);
    QTest::newRow("bzip2's magic with block size 0") << QByteArray("BZh0", 4);
    QTest::newRow("a skippable frame's magic after 0x4F") << QByteArray("\x4F\x2A\x4D\x18", 4);
    QTest::newRow("a skippable frame's magic after 0x60") << QByteArray("\x60\x2A\x4D\x18", 4);
    QTest::newRow("LZ4's magic one byte off") << QByteArray("\x04\x22\x4D\x19", 4);
    // clang-format on
}

// The compression signatures guard against patching a compressed stream; a
// save state whose first bytes merely begin like one loads.
void TestLoadState::headsThatOnlyBeginLikeACompressedOne()
{
    QFETCH(QByteArray, head);
    QByteArray state = sampleState();
    state.replace(0, head.size(), head);
    const QString path = m_dir->makeFile(QStringLiteral("head.zst"), state);
    HeadlessControls controls;
    const Outcome load = LoadState(controls, path);
    QVERIFY2(load.ok(), qPrintable(load.message()));
}

// Busy first, then each box in the field map's order, each corrected by its
// own change event before the next box is set, then the default pointer.
void TestLoadState::setsBoxesInFieldOrderWhileBusy()
{
    QByteArray state = sampleState();
    setField(state, field("txtMStam"), 255);
    setField(state, field("txtWood"), 1500);
    setField(state, field("txtCorn"), 65535);
    const QString path = m_dir->makeFile(QStringLiteral("state.zst"), state);

    HeadlessControls controls;
    controls.keepJournal = true;
    QVERIFY(LoadState(controls, path).ok());

    QStringList expected{QStringLiteral("busy")};
    for (const Field &f : FieldMap) {
        const quint32 stored = fieldValue(state, f);
        expected << QString::fromLatin1(f.box) + u'=' + QString::number(stored);
        const int limit = known(f).limit;
        if (stored > static_cast<quint32>(limit))
            expected << QString::fromLatin1(f.box) + u'=' + QString::number(limit);
    }
    expected << QStringLiteral("idle");
    QCOMPARE(controls.journal, expected);
}

void TestLoadState::leavesFileUnchanged_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<qint64>("size");
    // clang-format off
    QTest::newRow("ordinary") << 0644 << KnownStateSize;
    QTest::newRow("read-only") << 0444 << KnownStateSize;
    QTest::newRow("owner read only") << 0400 << KnownStateSize;
    QTest::newRow("larger than needed") << 0644 << qint64(1 << 20);
    // clang-format on
}

// Loading only reads; a read-only file loads as well.
void TestLoadState::leavesFileUnchanged()
{
    QFETCH(int, mode);
    QFETCH(qint64, size);

    const QByteArray state = sampleState(size);
    const QString path = m_dir->makeFile(QStringLiteral("state.zst"), state);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)), 0);
    const QDateTime modified = QFileInfo(path).lastModified();

    HeadlessControls controls;
    const Outcome outcome = LoadState(controls, path);
    QVERIFY2(outcome.ok(), qPrintable(outcome.message()));
    QCOMPARE(controls.text(field("txtPotato")), QString::number(sampleValue(field("txtPotato"))));

    QCOMPARE(readFile(path), state);
    QCOMPARE(QFileInfo(path).lastModified(), modified);
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
#ifdef _WIN32
    // Windows keeps a read-only attribute, not mode bits: a file reads back
    // as 0666 or, read-only, 0444.
    mode = (mode & 0200) ? 0666 : 0444;
#endif
    QCOMPARE(static_cast<int>(st.st_mode & 07777), mode);
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("state.zst")});
}

void TestLoadState::sameFileTwiceSameTexts()
{
    QByteArray state = sampleState();
    setField(state, field("txtHappy"), 4000);
    const QString path = m_dir->makeFile(QStringLiteral("state.zst"), state);
    HeadlessControls first;
    HeadlessControls second;
    QVERIFY(LoadState(first, path).ok());
    QVERIFY(LoadState(second, path).ok());
    QVERIFY(LoadState(second, path).ok());
    QCOMPARE(boxTexts(second), boxTexts(first));
}

void TestLoadState::refused_data()
{
    addBadTargetRows();
}

// A path that is no save state is refused with a message naming the file and
// the reason; no box changes, nothing is created or changed, the pointer
// comes back.
void TestLoadState::refused()
{
    QFETCH(QString, kind);
    QFETCH(int, problem);
    QFETCH(int, why);
    QFETCH(int, errorNumber);

    const QString path = badTarget(m_dir->path(), kind);
    if (path.isEmpty())
        QSKIP("this kind of path cannot be made here");
    const QStringList entriesBefore = folderEntries(m_dir->path());
    const QByteArray bytesBefore = QFileInfo(path).isFile() ? readFile(path) : QByteArray();

    HeadlessControls controls;
    setBoxTexts(controls, userEdits());
    const QStringList before = boxTexts(controls);
    controls.keepJournal = true;

    Outcome outcome;
    QVERIFY_THROWS_NO_EXCEPTION(outcome = LoadState(controls, path));
    const QString message = outcome.message();
    QVERIFY2(isRefusal(outcome, problem, why, errorNumber), qPrintable(message));
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));

    QCOMPARE(boxTexts(controls), before);
    QCOMPARE(controls.journal, (QStringList{QStringLiteral("busy"), QStringLiteral("idle")}));
    QVERIFY(!controls.busy());
    QCOMPARE(folderEntries(m_dir->path()), entriesBefore);
    if (kind == u"missing" || kind == u"dangling link")
        QVERIFY(!QFileInfo::exists(path));
    if (QFileInfo(path).isFile())
        QCOMPARE(readFile(path), bytesBefore);
}

// Makes each file operation of a load fail in turn: every failure leaves all
// boxes as they were, and the run that fails nothing loads everything.
void TestLoadState::faultSweep()
{
    QByteArray state = sampleState();
    setField(state, field("txtCorn"), 65535);
    const QString path = m_dir->makeFile(QStringLiteral("state.zst"), state);

    HeadlessControls reference;
    QVERIFY(LoadState(reference, path).ok());
    const QStringList loaded = boxTexts(reference);

    int failures = 0;
    for (int n = 1;; ++n) {
        QVERIFY2(n < 1000, "the fault never stopped firing");
        HeadlessControls controls;
        setBoxTexts(controls, userEdits());
        const QStringList before = boxTexts(controls);

        failFileOperation(n);
        Outcome outcome;
        QVERIFY_THROWS_NO_EXCEPTION(outcome = LoadState(controls, path));
        const bool fired = fileFaultFired();
        failFileOperation(0);

        QVERIFY(!controls.busy());
        QCOMPARE(readFile(path), state);
        if (!fired) {
            QVERIFY2(outcome.ok(), qPrintable(outcome.message()));
            QCOMPARE(boxTexts(controls), loaded);
            break;
        }
        ++failures;
        QVERIFY2(outcome.failed(), qPrintable(QStringLiteral("operation %1").arg(n)));
        QVERIFY2(outcome.message().contains(QDir::toNativeSeparators(path)),
            qPrintable(outcome.message()));
        if (boxTexts(controls) != before)
            QFAIL(qPrintable(QStringLiteral("failing operation %1 changed the boxes").arg(n)));
    }
    QVERIFY(failures > 0);
}

// A name is refused only when the system's encoding cannot give it back
// exactly; any character it holds, the replacement character and characters
// outside the first plane included, is fine.
void TestLoadState::anyNameThatRoundTripsLoads()
{
    QByteArray state = sampleState();
    setField(state, field("txtWood"), 321);
    for (const QString &name : {QStringLiteral("x\uFFFD.zst"),
             QStringLiteral("Spielstand \U0001F33D.zst"), QStringLiteral("セーブ.zst")}) {
        const QString path = m_dir->makeFile(name, state);
        HeadlessControls controls;
        const Outcome outcome = LoadState(controls, path);
        QVERIFY2(outcome.ok(), qPrintable(outcome.message()));
        QCOMPARE(controls.text(field("txtWood")), QStringLiteral("321"));
    }
}

// A name with a lone surrogate has no exact encoding: it would come out as
// the replacement character and open the file of that name beside it.
void TestLoadState::nameWithoutAnEncodingIsRefused()
{
#ifdef _WIN32
    QSKIP("Windows takes names in UTF-16 as they stand: a lone surrogate is a name of its own");
#endif
    QByteArray other = sampleState();
    setField(other, field("txtWood"), 321);
    const QString beside = m_dir->makeFile(QStringLiteral("x\uFFFD.zst"), other);
    const QString path
        = QFileInfo(beside).dir().filePath(QStringLiteral("x") + QChar(0xD800) + ".zst");
    HeadlessControls controls;
    const Outcome outcome = LoadState(controls, path);
    QVERIFY(outcome.failed());
    QCOMPARE(int(outcome.cause().why), int(file::Why::BadName));
    QCOMPARE(controls.text(field("txtWood")), QString());
}

QTEST_GUILESS_MAIN(TestLoadState)
#include "tst_loadstate.moc"
