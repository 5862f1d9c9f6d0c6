// The window's command keys while the menus hold the keyboard: Ctrl+L,
// Ctrl+S and Ctrl+E with the File menu open (by Alt+F or by the mouse) or
// with the menu bar highlighted (by Alt, or File or About after the menu).
// The menus let go first, then the command runs, once, as from a box.

#include "windowtesting.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <memory>
#include <optional>

using namespace tln;
using namespace tln::testing;

namespace {

// Whatever holds the keyboard now: the open popup, else the focused widget.
QWidget *keyboardHolder()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup;
    return QApplication::focusWidget();
}

} // namespace

class TestWindowMenuKeys : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keyInOpenMenu_data();
    void keyInOpenMenu();
    void otherKeysStayWithTheMenu();

private:
    // Opens the File menu, or highlights the bar, as a user would.
    void openMenus(const QString &how);
    void duringCommand()
    {
        m_menuUpDuringCommand |= QApplication::activePopupWidget() != nullptr;
        m_focusDuringCommand = QApplication::focusWidget();
    }

    std::unique_ptr<TempFolder> m_dir;
    std::unique_ptr<frmEditor> m_window;
    MessageRecorder m_messages;
    QString m_fixture;
    int m_choices = 0;
    // Whether any menu was still up when the command asked the user, and
    // where the keyboard was then.
    bool m_menuUpDuringCommand = false;
    QWidget *m_focusDuringCommand = nullptr;
};

void TestWindowMenuKeys::init()
{
    m_dir = std::make_unique<TempFolder>();
    QVERIFY(m_dir->isValid());
    m_fixture = m_dir->makeFile(QStringLiteral("slot1"), patternedState());
    m_messages = MessageRecorder();
    m_choices = 0;
    m_menuUpDuringCommand = false;
    m_focusDuringCommand = nullptr;

    m_window = std::make_unique<frmEditor>();
    m_window->setMessageSink(&m_messages);
    m_messages.onShow = [this](const Message &) { duringCommand(); };
    m_window->dialog().setChooser([this](const OSdlg &) -> std::optional<QString> {
        ++m_choices;
        duringCommand();
        return std::nullopt;
    });
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // Loaded, so that Save has a file and says "Saved!".
    m_window->openFile(m_fixture);
    QCOMPARE(m_window->loadedFile(), m_fixture);
    box(*m_window, "txtWood")->setFocus();
}

void TestWindowMenuKeys::cleanup()
{
    // Nothing may stay open for the next test.
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    m_window.reset();
    m_dir.reset();
}

void TestWindowMenuKeys::openMenus(const QString &how)
{
    QMenuBar *bar = m_window->menuBar();
    auto *file = m_window->findChild<QMenu *>(QStringLiteral("File"));
    QVERIFY(file);
    if (how == u"Alt") {
        // Alt alone highlights File on the bar, with no menu open.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Alt);
        QCOMPARE(bar->activeAction(), file->menuAction());
        QVERIFY(!QApplication::activePopupWidget());
        QCOMPARE(QApplication::focusWidget(), bar);
        return;
    }
    if (how == u"mouse") {
        QTest::mouseClick(
            bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
        QTRY_COMPARE(QApplication::activePopupWidget(), file);
        return;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
    QTRY_COMPARE(QApplication::activePopupWidget(), file);
    if (how == u"Alt+F")
        return;
    if (how == u"Alt+F, Escape") {
        // The menu closes and File stays highlighted on the bar.
        QTest::keyClick(file, Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(bar->activeAction(), file->menuAction());
    } else {
        // Right from the File menu highlights About, which has no menu.
        QTest::keyClick(file, Qt::Key_Right);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(bar->activeAction(), m_window->findChild<QAction *>(QStringLiteral("About")));
    }
    // Either way the bar holds the keyboard.
    QCOMPARE(QApplication::focusWidget(), bar);
}

void TestWindowMenuKeys::keyInOpenMenu_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("command");

    // clang-format off
    for (const char *how : {"Alt+F", "mouse", "Alt", "Alt+F, Escape", "Alt+F, Right"}) {
        QTest::addRow("%s, Ctrl+L", how) << how << int(Qt::Key_L) << "Load";
        QTest::addRow("%s, Ctrl+S", how) << how << int(Qt::Key_S) << "Save";
        QTest::addRow("%s, Ctrl+E", how) << how << int(Qt::Key_E) << "Exit";
    }
    // clang-format on
}

void TestWindowMenuKeys::keyInOpenMenu()
{
    QFETCH(QString, how);
    QFETCH(int, key);
    QFETCH(QString, command);

    openMenus(how);
    if (QTest::currentTestFailed())
        return;
    QTest::keyClick(keyboardHolder(), Qt::Key(key), Qt::ControlModifier);

    // The menus are gone, and the bar lets go of the keyboard.
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QVERIFY(!m_window->findChild<QMenu *>(QStringLiteral("File"))->isVisible());
    QTRY_VERIFY(!m_window->menuBar()->activeAction());

    // The command ran once, after the menu had closed.
    QTRY_COMPARE(m_choices + m_messages.shown.size(), 1);
    QVERIFY(!m_menuUpDuringCommand);
    QCOMPARE(m_focusDuringCommand, box(*m_window, "txtWood"));
    QCOMPARE(m_choices, command == u"Load" ? 1 : 0);
    QStringList shown;
    for (const Message &m : std::as_const(m_messages.shown))
        shown << m.text;
    if (command == u"Save")
        QCOMPARE(shown, QStringList{QStringLiteral("Saved!")});
    if (command == u"Exit")
        QCOMPARE(shown, QStringList{Goodbye});
    QCOMPARE(m_window->isVisible(), command != u"Exit");

    // Nothing further comes: not a second run by another path.
    QTest::qWait(50);
    QCOMPARE(m_choices + m_messages.shown.size(), 1);
    if (command != u"Exit")
        QCOMPARE(QApplication::focusWidget(), box(*m_window, "txtWood"));
}

void TestWindowMenuKeys::otherKeysStayWithTheMenu()
{
    // Keys that are not the window's commands keep their menu meaning: Down
    // moves in the menu, which stays open, and Escape closes it with
    // nothing run.
    openMenus(QStringLiteral("Alt+F"));
    auto *file = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(file);
    QTest::keyClick(file, Qt::Key_Down);
    QTest::keyClick(file, Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(QApplication::activePopupWidget(), file);
    QTest::keyClick(file, Qt::Key_Escape);
    QTRY_VERIFY(!file->isVisible());
    QCOMPARE(m_choices, 0);
    QVERIFY(m_messages.shown.isEmpty());
    QVERIFY(m_window->isVisible());
}

QTEST_MAIN(TestWindowMenuKeys)
#include "tst_window_menukeys.moc"
