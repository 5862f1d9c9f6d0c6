// A save writes into the file itself: the file keeps who it is (inode,
// links, owner, mode, extended attributes), other programs that write it at
// the same moment are neither lost nor torn, and what another program changed
// since the load is not saved over without asking.

#include "faultseam.h"
#include "fixtures.h"
#include "headless.h"
#include "statefile.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace tln;
using namespace tln::testing;

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

bool cutTo(const QString &path, qint64 size)
{
    return ::truncate(encoded(path).constData(), static_cast<off_t>(size)) == 0;
}

// A file put in the path's place, as a program that saves by rename does.
bool replaceWith(const QString &path, const QByteArray &bytes)
{
    const QString temp = path + QStringLiteral(".new");
    return writeFile(temp, bytes)
        && ::rename(encoded(temp).constData(), encoded(path).constData()) == 0;
}

bool replaceWithFifo(const QString &path)
{
    return QFile::remove(path) && ::mkfifo(encoded(path).constData(), 0644) == 0;
}

// The facts of an outcome as one short text: "File/Replaced", "TooShort",
// "Changed/OtherFile"; empty when it is done.
QString factsOf(const Outcome &o)
{
    using P = Outcome::Problem;
    static const QMap<P, QString> problems{{P::None, "None"}, {P::File, "File"},
        {P::TooShort, "TooShort"}, {P::Compressed, "Compressed"}, {P::NotReadBack, "NotReadBack"},
        {P::ReplacedAfterWrite, "ReplacedAfterWrite"}, {P::ValuesChanged, "ValuesChanged"},
        {P::OtherFile, "OtherFile"}};
    using W = file::Why;
    static const QMap<W, QString> whys{{W::None, "None"}, {W::System, "System"},
        {W::BadName, "BadName"}, {W::Folder, "Folder"}, {W::Fifo, "Fifo"}, {W::Device, "Device"},
        {W::Socket, "Socket"}, {W::ReadOnly, "ReadOnly"}, {W::Locked, "Locked"},
        {W::EndedEarly, "EndedEarly"}, {W::CutShort, "CutShort"}, {W::Replaced, "Replaced"}};
    switch (o.status()) {
    case Outcome::Status::Done:
        return {};
    case Outcome::Status::NoFile:
        return QStringLiteral("NoFile");
    case Outcome::Status::Changed:
        return QStringLiteral("Changed/") + problems.value(o.problem());
    case Outcome::Status::Failed:
        break;
    }
    if (o.problem() == P::File)
        return QStringLiteral("File/") + whys.value(o.cause().why);
    return problems.value(o.problem());
}

void editForSave(HeadlessControls &controls)
{
    setBoxTexts(controls, userEdits());
    controls.setMaxOutMoney(true);
}

// A POSIX access ACL granting one more user read and write, as the kernel
// stores it in system.posix_acl_access.
QByteArray aclGranting(quint32 uid)
{
    QByteArray acl;
    const auto put32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            acl += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const auto entry = [&](quint16 tag, quint16 perm, quint32 id) {
        acl += static_cast<char>(tag & 0xFF);
        acl += static_cast<char>(tag >> 8);
        acl += static_cast<char>(perm & 0xFF);
        acl += static_cast<char>(perm >> 8);
        put32(id);
    };
    put32(2); // version
    entry(0x01, 6, 0xFFFFFFFF); // owner rw
    entry(0x02, 6, uid); // the named user rw
    entry(0x04, 4, 0xFFFFFFFF); // group r
    entry(0x10, 6, 0xFFFFFFFF); // mask rw
    entry(0x20, 0, 0xFFFFFFFF); // others nothing
    return acl;
}

QByteArray xattrOf(const QString &path, const char *name)
{
    QByteArray value(256, '\0');
    const ssize_t n = ::getxattr(encoded(path).constData(), name, value.data(), value.size());
    return n < 0 ? QByteArray() : value.left(n);
}

long peakKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

class TestSaveInPlace : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keepsIdentity_data();
    void keepsIdentity();
    void question_data();
    void question();
    void answerHoldsToItsState_data();
    void answerHoldsToItsState();
    void ownSaveIsNoChange();
    void raceBetweenSteps_data();
    void raceBetweenSteps();
    void secondWriterIsNeitherLostNorTorn();
    void heldLocks_data();
    void heldLocks();
    void loadWaitsForASave();
    void bytesBetweenValuesAreNeverWritten();
    void pipeIsNeverOpened();
    void sparseFileStaysSparse();

private:
    QString m_path;
    std::optional<QTemporaryDir> m_dir;
};

void TestSaveInPlace::init()
{
    failFileOperation(0);
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("game.zst"));
}

void TestSaveInPlace::cleanup()
{
    actAtFileStep({});
    failFileOperation(0);
    ::chmod(encoded(m_dir->path()).constData(), 0700);
    m_dir.reset();
}

void TestSaveInPlace::keepsIdentity_data()
{
    QTest::addColumn<QString>("kind");
    // clang-format off
    QTest::newRow("inode and hard link") << "hard link";
    QTest::newRow("owner and group") << "owner";
    QTest::newRow("setgid bit") << "setgid";
    QTest::newRow("sticky bit") << "sticky";
    QTest::newRow("user extended attribute") << "xattr";
    QTest::newRow("ACL entry") << "acl";
    QTest::newRow("writable file in a read-only folder") << "read-only folder";
    // clang-format on
}

// Whatever the file carries besides its bytes is the same after a save,
// because the save writes into the file itself.
void TestSaveInPlace::keepsIdentity()
{
    QFETCH(QString, kind);
    const QByteArray original = sampleState();
    QVERIFY(writeFile(m_path, original));
    const QString link = m_dir->filePath(QStringLiteral("hard.zst"));

    if (kind == u"hard link") {
        QVERIFY(::link(encoded(m_path).constData(), encoded(link).constData()) == 0);
    } else if (kind == u"owner") {
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QVERIFY(::chown(encoded(m_path).constData(), 12345, 23456) == 0);
    } else if (kind == u"setgid") {
        QVERIFY(::chmod(encoded(m_path).constData(), 02660) == 0);
    } else if (kind == u"sticky") {
        QVERIFY(::chmod(encoded(m_path).constData(), 01640) == 0);
    } else if (kind == u"xattr") {
        if (::setxattr(encoded(m_path).constData(), "user.tln.test", "kept", 4, 0) != 0)
            QSKIP(qPrintable(QStringLiteral("no user extended attributes here: ")
                + QString::fromLocal8Bit(std::strerror(errno))));
    } else if (kind == u"acl") {
        const QByteArray acl = aclGranting(12345);
        if (::setxattr(encoded(m_path).constData(), "system.posix_acl_access", acl.constData(),
                static_cast<size_t>(acl.size()), 0)
            != 0)
            QSKIP(qPrintable(QStringLiteral("no POSIX ACLs here: ")
                + QString::fromLocal8Bit(std::strerror(errno))));
    } else if (kind == u"read-only folder") {
        QVERIFY(::chmod(encoded(m_dir->path()).constData(), 0555) == 0);
    }
    const struct stat before = statOf(m_path);
    const QByteArray userAttr = xattrOf(m_path, "user.tln.test");
    const QByteArray aclAttr = xattrOf(m_path, "system.posix_acl_access");
    const QStringList entries = folderEntries(m_dir->path());

    HeadlessControls controls;
    editForSave(controls);
    const Outcome outcome = SaveState(controls, m_path);
    QVERIFY2(outcome.ok(), qPrintable(outcome.message()));

    const QByteArray expected = savedEdits(original);
    const QByteArray actual = readFile(m_path);
    QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
    const struct stat after = statOf(m_path);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_dev, before.st_dev);
    QCOMPARE(after.st_nlink, before.st_nlink);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(xattrOf(m_path, "user.tln.test"), userAttr);
    QCOMPARE(xattrOf(m_path, "system.posix_acl_access"), aclAttr);
    QCOMPARE(folderEntries(m_dir->path()), entries);
    if (kind == u"hard link")
        QCOMPARE(readFile(link), expected);
}

void TestSaveInPlace::question_data()
{
    // What another program does after the load, and what the save then asks:
    // nothing, the values it changed, or that another file stands there.
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("asks"); // Outcome::Problem: None, ValuesChanged or OtherFile
    QTest::addColumn<QStringList>("values"); // named in the question
    using P = Outcome::Problem;
    // clang-format off
    QTest::newRow("nothing") << "nothing" << int(P::None) << QStringList{};
    QTest::newRow("a touch") << "touch" << int(P::None) << QStringList{};
    QTest::newRow("rewritten with the same bytes") << "same bytes" << int(P::None) << QStringList{};
    QTest::newRow("a byte between values") << "between" << int(P::None) << QStringList{};
    QTest::newRow("a byte no save reads") << "elsewhere" << int(P::None) << QStringList{};
    QTest::newRow("longer") << "longer" << int(P::None) << QStringList{};
    QTest::newRow("a value's byte") << "value" << int(P::ValuesChanged) << QStringList{"Corn Shipped"};
    QTest::newRow("the money") << "money" << int(P::ValuesChanged) << QStringList{"Money"};
    QTest::newRow("an identical copy renamed over") << "identical copy" << int(P::OtherFile) << QStringList{};
    QTest::newRow("another file renamed over") << "other file" << int(P::OtherFile) << QStringList{};
    QTest::newRow("a link to another file") << "link" << int(P::OtherFile) << QStringList{};
    // clang-format on
}

// A save asks only when it would overwrite what the user has not seen. No
// leaves the file as the other program left it and the edits in the boxes;
// Yes, given the state the question was about, stores the edits into the
// file as it is now, keeping every byte between the values.
void TestSaveInPlace::question()
{
    QFETCH(QString, change);
    QFETCH(int, asks);
    QFETCH(QStringList, values);

    const QByteArray original = sampleState();
    QVERIFY(writeFile(m_path, original));
    HeadlessControls controls;
    const Outcome load = LoadState(controls, m_path);
    QVERIFY(load.ok() && load.baseline());
    const Baseline loaded = *load.baseline();

    // What the path leads to afterwards, as the other program leaves it.
    QByteArray theirs = original;
    QString target = m_path;
    if (change == u"between")
        theirs[76573] = static_cast<char>(~theirs[76573]);
    else if (change == u"elsewhere")
        theirs[100] = static_cast<char>(~theirs[100]);
    else if (change == u"longer")
        theirs += QByteArray(10, 'x');
    else if (change == u"value")
        setField(theirs, field("txtCorn"), 1);
    else if (change == u"money")
        setBytes(theirs, MoneyBlock[1].offset, {1, 2, 3});
    else if (change == u"other file")
        theirs = sampleState(MinimumStateSize, 5);
    else if (change == u"link")
        theirs = patternedState(200'000, 3);
    // A new write shows in the time stamp, however coarse.
    QTest::qWait(20);
    if (change == u"touch") {
        QVERIFY(::utimensat(AT_FDCWD, encoded(m_path).constData(), nullptr, 0) == 0);
    } else if (change == u"identical copy" || change == u"other file") {
        QVERIFY(replaceWith(m_path, theirs));
    } else if (change == u"link") {
        target = m_dir->filePath(QStringLiteral("other.zst"));
        QVERIFY(writeFile(target, theirs));
        QVERIFY(QFile::remove(m_path) && QFile::link(target, m_path));
    } else if (change != u"nothing") {
        QVERIFY(rewriteInPlace(m_path, theirs));
    }

    editForSave(controls);
    const Outcome asked = SaveState(controls, m_path, &loaded);
    if (asks == int(Outcome::Problem::None)) {
        QVERIFY2(asked.ok(), qPrintable(asked.message()));
        const QByteArray actual = readFile(target);
        const QByteArray expected = savedEdits(theirs);
        QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
        return;
    }
    QCOMPARE(asked.status(), Outcome::Status::Changed);
    QCOMPARE(int(asked.problem()), asks);
    QStringList named;
    for (std::size_t i = 0; i < ValueCount; ++i) {
        if (asked.values()[i])
            named << QString::fromLatin1(valueName(i).data(), qsizetype(valueName(i).size()));
    }
    QCOMPARE(named, values);
    QVERIFY2(asked.message().contains(m_path), qPrintable(asked.message()));
    QVERIFY(asked.baseline());
    // No: nothing is written and the boxes keep the edits.
    QCOMPARE(readFile(target), theirs);
    QCOMPARE(boxTexts(controls), userEdits());

    // Yes: the save agrees to exactly the state that was asked about.
    const Outcome yes = SaveState(controls, m_path, &*asked.baseline());
    QVERIFY2(yes.ok(), qPrintable(yes.message()));
    const QByteArray actual = readFile(target);
    const QByteArray expected = savedEdits(theirs);
    QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
    if (change == u"link")
        QCOMPARE(readFile(m_dir->filePath(QStringLiteral("other.zst"))), expected);
    // The saved file is the next save's baseline: it asks nothing.
    QVERIFY(yes.baseline());
    QVERIFY(SaveState(controls, m_path, &*yes.baseline()).ok());
}

void TestSaveInPlace::answerHoldsToItsState_data()
{
    // What happens while the question is open, and what Yes then does.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("problem");
    using S = Outcome::Status;
    using P = Outcome::Problem;
    // clang-format off
    QTest::newRow("nothing: Yes saves") << "nothing" << int(S::Done) << int(P::None);
    QTest::newRow("a value changed again: Yes asks again") << "value" << int(S::Changed) << int(P::ValuesChanged);
    QTest::newRow("another file put in its place: Yes asks again") << "other file" << int(S::Changed) << int(P::OtherFile);
    QTest::newRow("deleted: Yes is refused") << "deleted" << int(S::Failed) << int(P::File);
    QTest::newRow("cut short: Yes is refused") << "cut short" << int(S::Failed) << int(P::TooShort);
    // clang-format on
}

// Yes applies to the state that was shown: when the file changes again while
// the question is open, Yes writes nothing and the new facts are asked about.
void TestSaveInPlace::answerHoldsToItsState()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, status);
    QFETCH(int, problem);

    const QByteArray original = sampleState();
    QVERIFY(writeFile(m_path, original));
    HeadlessControls controls;
    const Outcome load = LoadState(controls, m_path);
    QVERIFY(load.ok());
    QByteArray theirs = original;
    setField(theirs, field("txtWood"), 17);
    QVERIFY(rewriteInPlace(m_path, theirs));
    editForSave(controls);
    const Outcome asked = SaveState(controls, m_path, &*load.baseline());
    QCOMPARE(asked.status(), Outcome::Status::Changed);

    if (meanwhile == u"value") {
        setField(theirs, field("txtFood"), 18);
        QVERIFY(rewriteInPlace(m_path, theirs));
    } else if (meanwhile == u"other file") {
        theirs = sampleState(MinimumStateSize, 9);
        QVERIFY(replaceWith(m_path, theirs));
    } else if (meanwhile == u"deleted") {
        QVERIFY(QFile::remove(m_path));
    } else if (meanwhile == u"cut short") {
        theirs = theirs.left(1000);
        QVERIFY(cutTo(m_path, theirs.size()));
    }
    const Outcome yes = SaveState(controls, m_path, &*asked.baseline());
    QCOMPARE(int(yes.status()), status);
    QCOMPARE(int(yes.problem()), problem);
    if (meanwhile == u"deleted") {
        QCOMPARE(yes.cause().errorNumber, ENOENT);
        QVERIFY(!QFileInfo::exists(m_path));
        return;
    }
    if (yes.ok()) {
        QCOMPARE(readFile(m_path), savedEdits(theirs));
        return;
    }
    QCOMPARE(readFile(m_path), theirs);
    QCOMPARE(boxTexts(controls), userEdits());
    if (yes.status() == Outcome::Status::Changed) {
        // The new question names what changed since the first: Food only.
        if (meanwhile == u"value")
            QCOMPARE(yes.values(), ValueSet().set(fieldPosition(field("txtFood"))));
        const Outcome again = SaveState(controls, m_path, &*yes.baseline());
        QVERIFY2(again.ok(), qPrintable(again.message()));
        QCOMPARE(readFile(m_path), savedEdits(theirs));
    }
}

// The editor's own saves change the file's time stamp and values but are no
// change by another program: each save's baseline is the next one's.
void TestSaveInPlace::ownSaveIsNoChange()
{
    QVERIFY(writeFile(m_path, sampleState()));
    HeadlessControls controls;
    const Outcome load = LoadState(controls, m_path);
    QVERIFY(load.ok());
    Baseline baseline = *load.baseline();
    const Field &wood = field("txtWood");

    for (const QString &text : {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7")}) {
        controls.setText(wood, text);
        QTest::qWait(5);
        const Outcome saved = SaveState(controls, m_path, &baseline);
        QVERIFY2(saved.ok(), qPrintable(saved.message()));
        QCOMPARE(controls.text(wood), text);
        baseline = *saved.baseline();
    }
    QVERIFY(baseline != *load.baseline());
    const Outcome reloaded = LoadState(controls, m_path);
    QVERIFY(reloaded.ok());
    QVERIFY(*reloaded.baseline() == baseline);
}

void TestSaveInPlace::raceBetweenSteps_data()
{
    // What another program does, and at which step of the save (the name of
    // the step and its count); "loaded" is between the load and the save.
    QTest::addColumn<QString>("act");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("facts"); // what the outcome may say (factsOf); empty: it saves

    // clang-format off
    QTest::addRow("shrinks after the load") << "shrink" << "loaded" << "TooShort";
    QTest::addRow("grows after the load") << "grow" << "loaded" << "";
    QTest::addRow("replaced after the load") << "replace" << "loaded" << "Changed/OtherFile";
    QTest::addRow("becomes a FIFO after the load") << "fifo" << "loaded" << "File/Fifo";
    // clang-format on
    // The steps of this save: open, lock, the size check, three reads, the
    // check that the path still names the file, seven writes, the size
    // check again, the flush.
    const QStringList steps{"open 1", "lock 1", "check 1", "read 1", "read 2", "read 3", "check 2",
        "write 1", "write 2", "check 3", "flush 1"};
    for (const QString &at : steps) {
        const bool beforeOpen = at == u"open 1";
        const bool afterWrites = at == u"check 3" || at == u"flush 1";
        const bool afterFirstWrite = at == u"write 2" || afterWrites;
        // A file cut short is refused before anything is written there, or
        // noticed at the write past its end or at the size check; what was
        // written is put back.
        const bool afterReads = at == u"check 2" || at.startsWith(u"write") || afterWrites;
        const char *shrunk = at.startsWith(u"read") ? "File/EndedEarly"
            : afterReads                            ? "File/CutShort"
                                                    : "TooShort";
        QTest::addRow("shrinks, %s", qPrintable(at)) << "shrink" << at << shrunk;
        QTest::addRow("grows, %s", qPrintable(at)) << "grow" << at << "";
        // The path then names a new file: the save notices before it
        // writes, or, in the last moment, right after. Before the open, the
        // save simply opens what is there.
        const char *replaced = beforeOpen         ? ""
            : afterFirstWrite || at == u"write 1" ? "ReplacedAfterWrite"
                                                  : "File/Replaced";
        QTest::addRow("replaced, %s", qPrintable(at)) << "replace" << at << replaced;
        QTest::addRow("becomes a FIFO, %s", qPrintable(at))
            << "fifo" << at << (beforeOpen ? "File/Fifo" : replaced);
    }
}

// Another program changes the file between two steps of a save: a clear
// refusal or a correct save, never a crash and never a size that the save
// made. The save runs without a baseline (as the core allows), so that the
// checks on the opened file are seen at work; with one, a change before the
// open is caught as a change since loading.
void TestSaveInPlace::raceBetweenSteps()
{
    QFETCH(QString, act);
    QFETCH(QString, at);
    QFETCH(QString, facts);

    const QByteArray original = sampleState();
    QVERIFY(writeFile(m_path, original));
    HeadlessControls controls;
    const Outcome load = LoadState(controls, m_path);
    QVERIFY(load.ok());
    const Baseline loaded = *load.baseline();
    editForSave(controls);

    QByteArray theirs = original; // what the other program leaves at the path
    const auto actNow = [&] {
        if (act == u"shrink") {
            theirs = original.left(40'000);
            return cutTo(m_path, theirs.size());
        }
        if (act == u"grow") {
            const QByteArray more(4096, 'g');
            theirs = readFile(m_path) + more;
            QFile f(m_path);
            return f.open(QIODevice::Append) && f.write(more) == more.size() && f.flush();
        }
        if (act == u"replace") {
            theirs = sampleState(MinimumStateSize, 5);
            return replaceWith(m_path, theirs);
        }
        theirs.clear();
        return replaceWithFifo(m_path);
    };

    bool acted = false;
    if (at == u"loaded") {
        QVERIFY(actNow());
        acted = true;
    }
    QMap<QString, int> seen;
    actAtFileStep([&](std::string_view step, int) {
        const QString name = QString::fromLatin1(step);
        if (!acted && name + u' ' + QString::number(++seen[name]) == at) {
            acted = true;
            if (!actNow())
                qWarning("the other program could not act");
        }
        return true;
    });
    Outcome outcome;
    QVERIFY_THROWS_NO_EXCEPTION(
        outcome = SaveState(controls, m_path, at == u"loaded" ? &loaded : nullptr));
    actAtFileStep({});
    QVERIFY2(acted, "the step never came");
    QVERIFY(!controls.busy());

    const QFileInfo now(m_path);
    if (act == u"fifo") {
        QVERIFY(!now.isFile());
    } else {
        QCOMPARE(now.size(), theirs.size());
    }
    if (facts.isEmpty()) {
        QVERIFY2(outcome.ok(), qPrintable(outcome.message()));
        const QByteArray actual = readFile(m_path);
        const QByteArray expected = savedEdits(theirs);
        QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
        return;
    }
    QVERIFY2(!outcome.ok(), qPrintable(at));
    QCOMPARE(factsOf(outcome), facts);
    QVERIFY2(outcome.message().contains(m_path), qPrintable(outcome.message()));
    QCOMPARE(boxTexts(controls), userEdits());
    // The file now at the path is as the other program left it: what the
    // save wrote into it was put back, and a replaced file was never written.
    // Only a file cut short between the last check and the flush keeps what
    // was written into what is left of it; the outcome then says it was cut.
    if (act == u"fifo")
        return;
    const QByteArray actual = readFile(m_path);
    if (act == u"shrink" && at == u"flush 1") {
        const QByteArray saved
            = savedEdits(theirs + original.mid(theirs.size())).left(theirs.size());
        QVERIFY(actual == theirs || actual == saved);
    } else {
        QVERIFY2(actual == theirs, qPrintable(differences(actual, theirs)));
    }
}

// Another program rewrites the whole file in place, again and again, while
// the editor saves again and again. Nothing crashes; when both are done,
// every byte that is no value's is the other program's last, and each value
// is either the other program's or this save's, never a mix.
void TestSaveInPlace::secondWriterIsNeitherLostNorTorn()
{
    const QByteArray first = sampleState(MinimumStateSize, 0);
    QVERIFY(writeFile(m_path, first));
    std::vector<QByteArray> generations;
    for (int g = 0; g < 8; ++g)
        generations.push_back(sampleState(MinimumStateSize, g * 17 + 1));

    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        // Like the game: open the file for writing, then 4 KiB at a time.
        for (int n = 0; !stop || n < 2; ++n) {
            const QByteArray &g = generations[static_cast<std::size_t>(n) % generations.size()];
            const int fd = ::open(encoded(m_path).constData(), O_WRONLY | O_TRUNC);
            if (fd < 0)
                continue;
            for (qint64 at = 0; at < g.size(); at += 4096) {
                const auto n4k = static_cast<size_t>(std::min<qint64>(4096, g.size() - at));
                if (::pwrite(fd, g.constData() + at, n4k, static_cast<off_t>(at)) < 0)
                    break;
            }
            ::close(fd);
            written = n;
            // The game saves now and then, not without a pause.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    const auto join = qScopeGuard([&] {
        stop = true;
        if (writer.joinable())
            writer.join();
    });

    HeadlessControls controls;
    editForSave(controls);
    // Until both have done enough, or for a few seconds at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int saves = 0;
    int stored = 0;
    while ((saves < 200 || stored < 50 || written < 50)
        && std::chrono::steady_clock::now() < deadline) {
        setBoxTexts(controls, userEdits());
        Outcome outcome;
        QVERIFY_THROWS_NO_EXCEPTION(outcome = SaveState(controls, m_path));
        QVERIFY2(outcome.status() != Outcome::Status::NoFile, qPrintable(outcome.message()));
        QVERIFY2(outcome.ok() || outcome.message().contains(m_path), qPrintable(outcome.message()));
        ++saves;
        stored += outcome.ok() ? 1 : 0;
        // Leave the other program room to run on a busy machine.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    writer.join();

    const QByteArray last
        = generations[static_cast<std::size_t>(written.load()) % generations.size()];
    const QByteArray actual = readFile(m_path);
    QCOMPARE(actual.size(), last.size());
    for (qint64 i = 0; i < actual.size(); ++i) {
        if (!isFieldByte(i) && !isMoneyByte(i) && actual[i] != last[i])
            QFAIL(qPrintable(QStringLiteral("byte %1 is not the other program's").arg(i)));
    }
    for (const Region &v : ValueSpans) {
        const QByteArray now = actual.mid(v.offset, v.size);
        bool whole = now == last.mid(v.offset, v.size);
        for (const QByteArray &g : generations)
            whole = whole || now == savedEdits(g).mid(v.offset, v.size);
        QVERIFY2(whole, qPrintable(QStringLiteral("value at %1 is torn").arg(v.offset)));
    }
    qInfo("%d saves (%d stored) while the other program wrote the file %d times", saves, stored,
        written.load());
}

void TestSaveInPlace::heldLocks_data()
{
    // A lock another program holds on the file, and whether a load and a
    // save then go ahead.
    QTest::addColumn<QString>("lock");
    QTest::addColumn<bool>("loads"); // a save never does
    // clang-format off
    QTest::newRow("another editor saving (whole file, exclusive)") << "editor write" << false;
    QTest::newRow("another editor loading (whole file, shared)") << "editor read" << true;
    QTest::newRow("lockf on one byte") << "lockf" << false;
    // clang-format on
}

// Two copies of the editor never save into one file at once, and a load never
// reads half of a save: while another program holds a lock that conflicts, a
// load or save waits a moment, then says a lock is held and touches nothing.
void TestSaveInPlace::heldLocks()
{
    QFETCH(QString, lock);
    QFETCH(bool, loads);

    const QByteArray original = sampleState();
    QVERIFY(writeFile(m_path, original));
    int other = ::open(encoded(m_path).constData(), O_RDWR);
    QVERIFY(other >= 0);
    const auto closeOther = qScopeGuard([&] {
        if (other >= 0)
            ::close(other);
    });
    struct flock held { };
    held.l_whence = SEEK_SET;
    // A classic record lock on the byte of Wood, held by another process (a
    // process's own classic locks go whenever it closes the file anywhere).
    int ready[2] = {-1, -1};
    int done[2] = {-1, -1};
    pid_t child = -1;
    const auto endChild = qScopeGuard([&] {
        for (int fd : {ready[0], ready[1], done[0], done[1]})
            if (fd >= 0)
                ::close(fd);
        if (child > 0)
            ::waitpid(child, nullptr, 0);
    });
    if (lock == u"lockf") {
        QVERIFY(::pipe(ready) == 0 && ::pipe(done) == 0);
        child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(done[1]);
            char c = ::lseek(other, 76575, SEEK_SET) == 76575 && ::lockf(other, F_TLOCK, 1) == 0;
            ::write(ready[1], &c, 1);
            ::read(done[0], &c, 1); // until the parent closes its end
            ::_exit(0);
        }
        ::close(std::exchange(done[0], -1));
        char locked = 0;
        QVERIFY(::read(ready[0], &locked, 1) == 1 && locked);
    } else {
        held.l_type = lock == u"editor write" ? F_WRLCK : F_RDLCK;
        QVERIFY(::fcntl(other, F_OFD_SETLK, &held) == 0);
    }

    HeadlessControls controls;
    const Outcome load = LoadState(controls, m_path);
    QCOMPARE(load.ok(), loads);
    if (!loads) {
        QCOMPARE(factsOf(load), QStringLiteral("File/Locked"));
        QCOMPARE(boxTexts(controls), QStringList(qsizetype(FieldCount), QString()));
    }
    editForSave(controls);
    const Outcome save = SaveState(controls, m_path);
    QCOMPARE(factsOf(save), QStringLiteral("File/Locked"));
    QCOMPARE(save.holds(), Outcome::Holds::AsItWas);
    QCOMPARE(readFile(m_path), original);

    // Once the lock is gone, both go ahead.
    ::close(std::exchange(other, -1));
    if (child > 0) {
        ::close(std::exchange(done[1], -1));
        ::waitpid(std::exchange(child, -1), nullptr, 0);
    }
    QVERIFY(LoadState(controls, m_path).ok());
    editForSave(controls);
    QVERIFY(SaveState(controls, m_path).ok());
}

// A load that starts while another copy of the editor is saving waits for
// it and shows the whole save, never half of it.
void TestSaveInPlace::loadWaitsForASave()
{
    const QByteArray original = sampleState();
    QVERIFY(writeFile(m_path, original));
    const QByteArray saved = savedEdits(original);

    // The other editor: lock, write the first half of the values, pause,
    // write the rest, unlock.
    std::atomic<bool> halfway{false};
    std::thread saver([&] {
        const int fd = ::open(encoded(m_path).constData(), O_RDWR);
        struct flock lock { };
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ::fcntl(fd, F_OFD_SETLKW, &lock);
        const Region &first = SaveRegions[0];
        const Region &second = SaveRegions[1];
        ::pwrite(fd, saved.constData() + first.offset, size_t(first.size), first.offset);
        halfway = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::pwrite(fd, saved.constData() + second.offset, size_t(second.size), second.offset);
        ::close(fd);
    });
    const auto join = qScopeGuard([&] {
        if (saver.joinable())
            saver.join();
    });
    while (!halfway)
        std::this_thread::yield();

    HeadlessControls controls;
    const Outcome load = LoadState(controls, m_path);
    QVERIFY2(load.ok(), qPrintable(load.message()));
    saver.join();
    HeadlessControls reference;
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("saved.zst")), saved));
    QVERIFY(LoadState(reference, m_dir->filePath(QStringLiteral("saved.zst"))).ok());
    QCOMPARE(boxTexts(controls), boxTexts(reference));
}

// Another program writes a byte between two values again and again while the
// editor saves again and again: a save writes only the values' bytes, so
// none of the other program's writes is lost.
void TestSaveInPlace::bytesBetweenValuesAreNeverWritten()
{
    const QByteArray original = sampleState();
    QVERIFY(writeFile(m_path, original));
    constexpr qint64 between = 76573; // after the money, before Wood
    QVERIFY(!isFieldByte(between) && !isMoneyByte(between));

    std::atomic<bool> stop{false};
    std::atomic<int> pokes{0};
    std::atomic<int> lost{0};
    std::thread poker([&] {
        const int fd = ::open(encoded(m_path).constData(), O_RDWR);
        for (quint8 v = 1; !stop; ++v) {
            ::pwrite(fd, &v, 1, between);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            quint8 now = 0;
            ::pread(fd, &now, 1, between);
            lost += now != v ? 1 : 0;
            ++pokes;
        }
        ::close(fd);
    });
    const auto join = qScopeGuard([&] {
        stop = true;
        if (poker.joinable())
            poker.join();
    });

    // Every save changes the values on both sides of that byte.
    HeadlessControls controls;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int saves = 0;
    while ((saves < 500 || pokes < 500) && std::chrono::steady_clock::now() < deadline) {
        setBoxTexts(controls, userEdits());
        controls.setText(field("txtWood"), QString::number(saves % 999));
        controls.setMaxOutMoney(saves % 2 == 0);
        QVERIFY(SaveState(controls, m_path).ok());
        // Without money ticked the copies keep what is there: put the old
        // ones back so the next save changes them again.
        if (saves % 2 == 0) {
            QFile f(m_path);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(MoneyBlock[0].offset));
            QVERIFY(f.write(original.mid(MoneyBlock[0].offset, 6)) == 6);
        }
        ++saves;
    }
    stop = true;
    poker.join();
    QCOMPARE(lost.load(), 0);
    qInfo("%d saves while the other program wrote the byte between values %d times", saves,
        pokes.load());
}

// A named pipe with a program waiting to write into it is refused by its
// kind without being opened: the writer goes on waiting.
void TestSaveInPlace::pipeIsNeverOpened()
{
    QVERIFY(::mkfifo(encoded(m_path).constData(), 0644) == 0);
    std::atomic<bool> opened{false};
    std::thread writer([&] {
        const int fd = ::open(encoded(m_path).constData(), O_WRONLY);
        opened = true;
        if (fd >= 0)
            ::close(fd);
    });
    const auto release = qScopeGuard([&] {
        // Let the writer's open return, so it can end.
        const int fd = ::open(encoded(m_path).constData(), O_RDONLY | O_NONBLOCK);
        writer.join();
        if (fd >= 0)
            ::close(fd);
    });
    // Give the writer time to reach its open.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    HeadlessControls controls;
    QCOMPARE(factsOf(LoadState(controls, m_path)), QStringLiteral("File/Fifo"));
    editForSave(controls);
    QCOMPARE(factsOf(SaveState(controls, m_path)), QStringLiteral("File/Fifo"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QVERIFY2(!opened, "the pipe was opened, which woke its writer");
}

// A save state of several GiB, almost all of it a hole: the save reads and
// writes only its regions, so the file stays sparse, and memory does not grow
// with the file.
void TestSaveInPlace::sparseFileStaysSparse()
{
    constexpr qint64 size = 6LL * 1024 * 1024 * 1024;
    const QByteArray head = sampleState();
    QVERIFY(writeFile(m_path, head));
    if (!cutTo(m_path, size))
        QSKIP("this file system takes no file of 6 GiB");
    const struct stat before = statOf(m_path);
    if (before.st_blocks * 512 > 64 * 1024 * 1024)
        QSKIP("this file system keeps no holes in files");
    const long peakBefore = peakKiB();

    HeadlessControls controls;
    const Outcome load = LoadState(controls, m_path);
    QVERIFY(load.ok());
    editForSave(controls);
    const Outcome outcome = SaveState(controls, m_path, &*load.baseline());
    QVERIFY2(outcome.ok(), qPrintable(outcome.message()));

    const struct stat after = statOf(m_path);
    QCOMPARE(after.st_size, before.st_size);
    QVERIFY2(std::abs(after.st_blocks - before.st_blocks) * 512 <= after.st_blksize,
        qPrintable(QStringLiteral("%1 blocks of 512 bytes, %2 before")
                       .arg(after.st_blocks)
                       .arg(before.st_blocks)));
    QFile f(m_path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray actual = f.read(head.size());
    const QByteArray expected = savedEdits(head);
    QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
    // Far less than the file: it was never read into memory.
    QVERIFY2(peakKiB() - peakBefore < 64 * 1024,
        qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(peakKiB() - peakBefore)));
}

QTEST_GUILESS_MAIN(TestSaveInPlace)
#include "tst_saveinplace.moc"
