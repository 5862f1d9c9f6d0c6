// Things dropped on the window. One local file, given by a file: URL with no
// host or the host localhost and a full path, loads wherever it lands (on
// Windows a file on a network share too, file://server/share/...); any
// other single URL is refused with a message naming it and saying why, and
// nothing is opened; text and several URLs are not taken.

#include "badtargets.h"
#include "commandwindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>

using namespace tln;
using namespace tln::testing;

Q_DECLARE_METATYPE(QMessageBox::Icon)

class TestWindowDrops : public QObject, protected CommandWindow {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void dropping_data();
    void dropping();
};

void TestWindowDrops::dropping_data()
{
    // What is dropped: a URL, with {dir} standing for the temporary folder's
    // full path as a URL's path (/tmp/xyz; on Windows /C:/Users/xyz) and
    // {dir-without-slash} for it without its first slash (tmp/xyz);
    // "<two>" two URLs of the save state, "<text>" its path as plain text.
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("taken");
    // The file in the temporary folder that loads; empty when none does.
    QTest::addColumn<QString>("loads");
    // A text the one warning holds besides the URL or path; empty when
    // nothing is said.
    QTest::addColumn<QString>("why");

    // clang-format off
    QTest::newRow("file on the window") << "file://{dir}/slot1" << "window" << true << "slot1" << "";
    QTest::newRow("file on a box") << "file://{dir}/slot1" << "txtWood" << true << "slot1" << "";
    QTest::newRow("file on a label") << "file://{dir}/slot1" << "Label3" << true << "slot1" << "";
    QTest::newRow("no authority") << "file:{dir}/slot1" << "window" << true << "slot1" << "";
    QTest::newRow("localhost") << "file://localhost{dir}/slot1" << "window" << true << "slot1" << "";
    QTest::newRow("localhost, capitals") << "file://LocalHost{dir}/slot1" << "window" << true << "slot1" << "";
    QTest::newRow("escaped blank") << "file://{dir}/slot%201" << "window" << true << "slot 1" << "";
    QTest::newRow("missing file") << "file://{dir}/gone" << "window" << true << "" << "gone";
    QTest::newRow("missing file on a box") << "file://{dir}/gone" << "txtWood" << true << "" << "gone";
    QTest::newRow("folder") << "file://{dir}" << "window" << true << "" << "folder";
#ifdef Q_OS_WIN
    // A file on a network share, opened as \\fileserver\saves\slot1: there
    // is no such computer here, so the load says there is no such file.
    QTest::newRow("network share") << "file://fileserver/saves/slot1" << "window" << true << "" << "\\\\fileserver\\saves\\slot1: there is no such file";
    QTest::newRow("network share on a box") << "file://fileserver/saves/slot1" << "txtWood" << true << "" << "\\\\fileserver\\saves\\slot1: there is no such file";
#else
    QTest::newRow("another computer") << "file://fileserver{dir}/slot1" << "window" << true << "" << "\"fileserver\"";
    // Read as //tmp/xyz/slot1, this would open the save state itself.
    QTest::newRow("host named like a folder") << "file://{dir-without-slash}/slot1" << "window" << true << "" << "computer";
    QTest::newRow("another computer on a box") << "file://fileserver{dir}/slot1" << "txtWood" << true << "" << "\"fileserver\"";
#endif
    // Relative to the program's folder, which holds slot1.
    QTest::newRow("relative") << "file:slot1" << "window" << true << "" << "full path";
    QTest::newRow("relative, dotted") << "file:./slot1" << "window" << true << "" << "full path";
    QTest::newRow("web address") << "https://example.org/slot1" << "window" << true << "" << "only files on this computer";
    QTest::newRow("samba address") << "smb://fileserver/saves/slot1" << "txtWood" << true << "" << "only files on this computer";
    // Names are given to the system as UTF-8: a name that is none is
    // refused, never read as another name (Qt reads the byte as U+FFFD).
    QTest::newRow("name that is not UTF-8") << "file://{dir}/b%FF.zst" << "window" << true << "" << "not valid UTF-8";
    QTest::newRow("name that is not UTF-8, the name Qt shows beside it") << "file://{dir}/b%FF.zst" << "window" << true << "" << "not valid UTF-8";
    QTest::newRow("two files") << "<two>" << "window" << false << "" << "";
    QTest::newRow("text") << "<text>" << "window" << false << "" << "";
    // clang-format on
}

void TestWindowDrops::dropping()
{
    QFETCH(QString, what);
    QFETCH(QString, target);
    QFETCH(bool, taken);
    QFETCH(QString, loads);
    QFETCH(QString, why);

    m_dir->makeFile(QStringLiteral("slot 1"), m_fixtureBytes);
    const auto unnamed = qScopeGuard([&] { removeUnnamedFiles(m_dir->path()); });
    if (what.contains(u"%FF")) {
#ifndef Q_OS_WIN
        // The file the URL names, and one of the name Qt would read it as.
        const QByteArray raw = QFile::encodeName(m_dir->path()) + "/b\xFF.zst";
        QFile dropped;
        QVERIFY(dropped.open(
            ::fopen(raw.constData(), "wb"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        QVERIFY(dropped.write(m_fixtureBytes) == m_fixtureBytes.size());
        dropped.close();
#endif
        if (QString::fromLatin1(QTest::currentDataTag()).contains(u"beside"))
            m_dir->makeFile(QStringLiteral("b\uFFFD.zst"), m_fixtureBytes);
    }
    typeInto("txtWood", QStringLiteral("4"));
    const QStringList before = texts();
    QStringList loaded;
    for (const StoredAndShown &v : LoadedValues)
        loaded << QString::fromLatin1(v.shown);
    const QString folder = m_dir->path();
    const QString urlPath = QUrl::fromLocalFile(folder).path();
    QVERIFY(urlPath.startsWith(u'/'));
    const QString url = QString(what)
                            .replace(QStringLiteral("{dir-without-slash}"), urlPath.mid(1))
                            .replace(QStringLiteral("{dir}"), urlPath);

    QMimeData data;
    if (what == u"<two>")
        data.setUrls({QUrl::fromLocalFile(m_fixture), QUrl::fromLocalFile(m_fixture)});
    else if (what == u"<text>")
        data.setText(m_fixture);
    else
        data.setUrls({QUrl(url, QUrl::StrictMode)});
    QVERIFY(!data.hasUrls() || data.urls().constFirst().isValid());

    QWidget *on = target == u"window" ? static_cast<QWidget *>(m_window.get())
                                      : m_window->findChild<QWidget *>(target);
    QVERIFY(on);
    // A relative name would be found here.
    const QString programFolder = QDir::currentPath();
    QDir::setCurrent(folder);
    // As the desktop delivers a drop: to the widget under the pointer, and up
    // to the first one that takes drops.
    while (!on->acceptDrops())
        on = on->parentWidget();
    const QPoint at = on->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &enter);
    const bool entered = enter.isAccepted();
    bool dropped = false;
    if (entered) {
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(on, &drop);
        dropped = drop.isAccepted();
    }
    QDir::setCurrent(programFolder);
    QCOMPARE(entered, taken);
    QCOMPARE(dropped, taken);

    // Loaded, the boxes show the file and Save writes to it; otherwise
    // nothing changed.
    QCOMPARE(m_window->loadedFile(), loads.isEmpty() ? QString() : m_dir->filePath(loads));
    QCOMPARE(texts(), loads.isEmpty() ? before : loaded);
    QCOMPARE(m_messages.shown.size(), why.isEmpty() ? 0 : 1);
    for (const Message &m : std::as_const(m_messages.shown)) {
        QCOMPARE(m.icon, QMessageBox::Warning);
        QVERIFY2(m.text.contains(why), qPrintable(m.text));
        // A refusal names the URL; a file that would not load, its path.
        // On Windows a host names a network share, and the path names it.
#ifdef Q_OS_WIN
        const bool local = QUrl(url).isLocalFile() && url.startsWith(QStringLiteral("file://"));
#else
        const bool local = QUrl(url).isLocalFile() && QUrl(url).host().isEmpty()
            && url.startsWith(QStringLiteral("file://"));
#endif
        const QString named = why.contains(u"UTF-8") ? QUrl(url).toDisplayString()
            : local ? QDir::toNativeSeparators(QUrl(url).toLocalFile())
                    : url;
        QVERIFY2(m.text.contains(named), qPrintable(m.text));
    }
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("gone"))));
    QCOMPARE(m_choices, 0);
}

QTEST_MAIN(TestWindowDrops)
#include "tst_window_drops.moc"
