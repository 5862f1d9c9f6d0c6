// A save writes into the file itself, so the file stays what it was:
// its inode, links, owner, mode bits and extended attributes; a link stays
// a link to the file it names; and a sparse file keeps its holes.

#include "boxes.h"
#include "faultseam.h"
#include "filecase.h"
#include "files.h"
#include "filestat.h"
#include "headless.h"
#include "otherprogram.h"
#include "statefile.h"
#include "states.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

using namespace tln;
using namespace tln::testing;

namespace {

#ifdef _WIN32
// What Windows says makes a file the one it is: its volume and file index,
// how many names it has, its attributes and its size.
struct FileIdentity {
    quint32 volume = 0;
    quint64 index = 0;
    quint32 links = 0;
    quint32 attributes = 0;
    quint64 size = 0;
};
std::optional<FileIdentity> identityOf(const QString &path)
{
    const std::optional<BY_HANDLE_FILE_INFORMATION> info = fileInfoOf(path);
    if (!info)
        return std::nullopt;
    return FileIdentity{info->dwVolumeSerialNumber,
        (quint64(info->nFileIndexHigh) << 32) | info->nFileIndexLow, info->nNumberOfLinks,
        info->dwFileAttributes, (quint64(info->nFileSizeHigh) << 32) | info->nFileSizeLow};
}
#else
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
#endif

} // namespace

class TestSaveIdentity : public FileCase {
    Q_OBJECT

private slots:
    void keepsIdentity_data();
    void keepsIdentity();
    void linkIsWrittenThrough_data();
    void linkIsWrittenThrough();
    void sparseFileStaysSparse();
};

void TestSaveIdentity::keepsIdentity_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("mode"); // for "mode": the file's permission bits
    // clang-format off
    QTest::newRow("inode and hard link") << "hard link" << 0;
    QTest::newRow("owner and group") << "owner" << 0;
    QTest::newRow("mode 0600") << "mode" << 0600;
    QTest::newRow("mode 0640") << "mode" << 0640;
    QTest::newRow("mode 0644") << "mode" << 0644;
    QTest::newRow("mode 0660") << "mode" << 0660;
    QTest::newRow("mode 0666") << "mode" << 0666;
    QTest::newRow("setgid bit") << "mode" << 02660;
    QTest::newRow("sticky bit") << "mode" << 01640;
    QTest::newRow("user extended attribute") << "xattr" << 0;
    QTest::newRow("ACL entry") << "acl" << 0;
    QTest::newRow("writable file in a read-only folder") << "read-only folder" << 0;
    // clang-format on
}

// Whatever the file carries besides its bytes is the same after a save,
// because the save writes into the file itself.
void TestSaveIdentity::keepsIdentity()
{
    QFETCH(QString, kind);
    QFETCH(int, mode);
    const QByteArray original = sampleState();
    QVERIFY(writeFile(m_path, original));
    const QString link = m_dir->filePath(QStringLiteral("hard.zst"));

#ifdef _WIN32
    // Only the file's identity and its names are Windows' own.
    Q_UNUSED(mode)
    if (kind == u"owner")
        QSKIP("a Windows file has no POSIX owner and group");
    if (kind == u"mode")
        QSKIP("permission bits are POSIX; Windows has the read-only attribute instead");
    if (kind == u"xattr")
        QSKIP("Windows has no user extended attributes");
    if (kind == u"acl")
        QSKIP("POSIX ACLs are POSIX; a Windows file's security descriptor is not set here");
    if (kind == u"read-only folder")
        QSKIP("a Windows folder's read-only attribute does not keep its files from being written");
    QCOMPARE(kind, QStringLiteral("hard link"));
    QVERIFY(::CreateHardLinkW(windowsPath(link).c_str(), windowsPath(m_path).c_str(), nullptr));
    const std::optional<FileIdentity> before = identityOf(m_path);
    QVERIFY(before);
    QCOMPARE(before->links, 2u);
#else
    if (kind == u"hard link") {
        QVERIFY(::link(encoded(m_path).constData(), encoded(link).constData()) == 0);
    } else if (kind == u"owner") {
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QVERIFY(::chown(encoded(m_path).constData(), 12345, 23456) == 0);
    } else if (kind == u"mode") {
        QVERIFY(::chmod(encoded(m_path).constData(), static_cast<mode_t>(mode)) == 0);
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
#endif
    const QStringList entries = folderEntries(m_dir->path());

    HeadlessControls controls;
    editForSave(controls);
    const Outcome outcome = SaveState(controls, m_path);
    QVERIFY2(outcome.ok(), qPrintable(outcome.message()));

    const QByteArray expected = savedEdits(original);
    const QByteArray actual = readFile(m_path);
    QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
#ifdef _WIN32
    const std::optional<FileIdentity> after = identityOf(m_path);
    QVERIFY(after);
    QCOMPARE(after->volume, before->volume);
    QCOMPARE(after->index, before->index);
    QCOMPARE(after->links, before->links);
    QCOMPARE(after->attributes, before->attributes);
    QCOMPARE(after->size, before->size);
#else
    const struct stat after = statOf(m_path);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_dev, before.st_dev);
    QCOMPARE(after.st_nlink, before.st_nlink);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode, before.st_mode);
    if (kind == u"mode")
        QCOMPARE(int(after.st_mode & 07777), mode);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(xattrOf(m_path, "user.tln.test"), userAttr);
    QCOMPARE(xattrOf(m_path, "system.posix_acl_access"), aclAttr);
#endif
    QCOMPARE(folderEntries(m_dir->path()), entries);
    if (kind == u"hard link")
        QCOMPARE(readFile(link), expected);
}

void TestSaveIdentity::linkIsWrittenThrough_data()
{
    QTest::addColumn<bool>("relative");
    QTest::addColumn<bool>("otherFolder");
    // clang-format off
    QTest::newRow("absolute link beside the file") << false << false;
    QTest::newRow("relative link beside the file") << true << false;
    QTest::newRow("link in another folder") << false << true;
    // clang-format on
}

// Saving through a link writes the file it points to; the link stays a link
// to the same place, and no temporary file is left in either folder.
void TestSaveIdentity::linkIsWrittenThrough()
{
    QFETCH(bool, relative);
    QFETCH(bool, otherFolder);
#ifdef _WIN32
    QSKIP("QFile::link makes a Windows shortcut (.lnk), which the system does not follow");
#endif

    QDir root(m_dir->path());
    QVERIFY(root.mkdir(QStringLiteral("saves")));
    QVERIFY(root.mkdir(QStringLiteral("links")));
    const QString target = root.filePath(QStringLiteral("saves/game.zst"));
    const QString link = root.filePath(
        otherFolder ? QStringLiteral("links/game.zst") : QStringLiteral("saves/link.zst"));
    const QByteArray original = sampleState();
    QVERIFY(writeFile(target, original));
    QVERIFY(QFile::link(relative ? QStringLiteral("game.zst") : target, link));

    HeadlessControls controls;
    editForSave(controls);
    const Outcome outcome = SaveState(controls, link);
    QVERIFY2(outcome.ok(), qPrintable(outcome.message()));

    const QByteArray expected = savedEdits(original);
    const QByteArray actual = readFile(target);
    QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), QFileInfo(target).absoluteFilePath());
    QVERIFY(!QFileInfo(target).isSymLink());
    QCOMPARE(folderEntries(root.filePath(QStringLiteral("saves"))).size(), otherFolder ? 1 : 2);
    QCOMPARE(folderEntries(root.filePath(QStringLiteral("links"))).size(), otherFolder ? 1 : 0);
}

// A save state of several GiB, almost all of it a hole: the save reads and
// writes only its regions, so the file stays sparse, and memory does not grow
// with the file.
void TestSaveIdentity::sparseFileStaysSparse()
{
#ifdef _WIN32
    QSKIP("a Windows file is sparse only when marked so, and its allocated size is not measured "
          "here");
#else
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
#endif
}

QTEST_GUILESS_MAIN(TestSaveIdentity)
#include "tst_saveidentity.moc"
