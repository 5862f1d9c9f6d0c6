// Files dropped on the window: one local file loads, wherever it lands; a
// missing one is refused with a warning; anything else is not taken.

#include "commandwindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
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
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("target");
    // Whether the window takes the drop, whether it then loads the file, and
    // whether it warns that the file is missing.
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<bool>("warns");

    // clang-format off
    QTest::newRow("file on the window") << "file" << "window" << true << true << false;
    QTest::newRow("file on a box") << "file" << "txtWood" << true << true << false;
    QTest::newRow("file on a label") << "file" << "Label3" << true << true << false;
    QTest::newRow("missing file") << "missing" << "window" << true << false << true;
    QTest::newRow("missing file on a box") << "missing" << "txtWood" << true << false << true;
    QTest::newRow("two files") << "two" << "window" << false << false << false;
    QTest::newRow("text") << "text" << "window" << false << false << false;
    QTest::newRow("web address") << "web" << "window" << false << false << false;
    // clang-format on
}

void TestWindowDrops::dropping()
{
    QFETCH(QString, what);
    QFETCH(QString, target);
    QFETCH(bool, taken);
    QFETCH(bool, loads);
    QFETCH(bool, warns);

    typeInto("txtWood", QStringLiteral("4"));
    const QStringList before = texts();
    QStringList loaded;
    for (const StoredAndShown &v : LoadedValues)
        loaded << QString::fromLatin1(v.shown);
    const QString missing = m_dir->filePath(QStringLiteral("gone"));
    QMimeData data;
    if (what == u"file")
        data.setUrls({QUrl::fromLocalFile(m_fixture)});
    else if (what == u"missing")
        data.setUrls({QUrl::fromLocalFile(missing)});
    else if (what == u"two")
        data.setUrls({QUrl::fromLocalFile(m_fixture), QUrl::fromLocalFile(m_fixture)});
    else if (what == u"text")
        data.setText(m_fixture);
    else
        data.setUrls({QUrl(QStringLiteral("https://example.org/slot1"))});

    QWidget *on = target == u"window" ? static_cast<QWidget *>(m_window.get())
                                      : m_window->findChild<QWidget *>(target);
    QVERIFY(on);
    // As the desktop delivers a drop: to the widget under the pointer, and up
    // to the first one that takes drops.
    while (!on->acceptDrops())
        on = on->parentWidget();
    const QPoint at = on->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &enter);
    QCOMPARE(enter.isAccepted(), taken);
    if (taken) {
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(on, &drop);
        QVERIFY(drop.isAccepted());
    }

    // Loaded, the boxes show the file and Save writes to it; otherwise
    // nothing changed.
    QCOMPARE(m_window->loadedFile(), loads ? m_fixture : QString());
    QCOMPARE(texts(), loads ? loaded : before);
    QCOMPARE(m_messages.shown.size(), warns ? 1 : 0);
    for (const Message &m : std::as_const(m_messages.shown)) {
        QCOMPARE(m.icon, QMessageBox::Warning);
        QVERIFY2(m.text.contains(QDir::toNativeSeparators(missing)), qPrintable(m.text));
    }
    QVERIFY(!QFileInfo::exists(missing));
    QCOMPARE(m_choices, 0);
}

QTEST_MAIN(TestWindowDrops)
#include "tst_window_drops.moc"
