// The window's commands by their keys and menus: the shortcuts typed in a
// box, the File menu chosen by its letters, About from the menu bar, and
// leaving by Exit or the close box.

#include "commandwindow.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>

using namespace tln;
using namespace tln::testing;

Q_DECLARE_METATYPE(QMessageBox::Icon)

namespace {

// A pattern matching exactly text.
QString exactly(const QString &text)
{
    return QRegularExpression::anchoredPattern(QRegularExpression::escape(text));
}

} // namespace

class TestWindowKeys : public QObject, protected CommandWindow {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void keys_data();
    void keys();
    void fileMenuByKeys_data();
    void fileMenuByKeys();
    void about();
    void exitAndCloseBox_data();
    void exitAndCloseBox();
};

void TestWindowKeys::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("dialogs"); // file-open dialogs shown
    QTest::addColumn<QStringList>("titles"); // of the messages shown
    QTest::addColumn<QString>("text"); // a pattern every message's text matches
    QTest::addColumn<bool>("visible"); // the window afterwards

    const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
    const auto alt = Qt::KeyboardModifiers(Qt::AltModifier);
    const QStringList tln{QStringLiteral("TLN")};
    // clang-format off
    QTest::newRow("Ctrl+L") << int(Qt::Key_L) << ctrl << 1 << QStringList() << QString() << true;
    QTest::newRow("Ctrl+S") << int(Qt::Key_S) << ctrl << 0 << tln << exactly("Saved!") << true;
    QTest::newRow("Ctrl+E") << int(Qt::Key_E) << ctrl << 0 << tln << exactly(Goodbye) << false;
    QTest::newRow("Alt+A") << int(Qt::Key_A) << alt << 0
                           << QStringList{"About Tillvane Editor"} << "^Made By " << true;
    // clang-format on
}

void TestWindowKeys::keys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, dialogs);
    QFETCH(QStringList, titles);
    QFETCH(QString, text);
    QFETCH(bool, visible);

    loadFixture();
    m_choices = 0;
    chooseNext(std::nullopt);
    QLineEdit *wood = box(*m_window, "txtWood");
    typeInto("txtWood", QStringLiteral("12"));
    QCOMPARE(QApplication::focusWidget(), wood);
    bool visibleDuringMessage = false;
    m_messages.onShow = [&](const Message &) { visibleDuringMessage = m_window->isVisible(); };

    // A real key press in the focused box.
    QTest::keyClick(wood, Qt::Key(key), modifiers);

    QCOMPARE(m_choices, dialogs);
    QCOMPARE(wood->text(), QStringLiteral("12"));
    QStringList shownTitles;
    for (const Message &m : std::as_const(m_messages.shown)) {
        shownTitles << m.title;
        QVERIFY2(QRegularExpression(text).match(m.text).hasMatch(), qPrintable(m.text));
    }
    QCOMPARE(shownTitles, titles);
    QCOMPARE(visibleDuringMessage, !titles.isEmpty());
    QCOMPARE(m_window->isVisible(), visible);
}

void TestWindowKeys::fileMenuByKeys_data()
{
    QTest::addColumn<int>("letter");
    QTest::addColumn<int>("dialogs"); // file-open dialogs shown
    QTest::addColumn<QStringList>("said"); // patterns, one a message shown
    QTest::addColumn<bool>("visible"); // the window afterwards

    // clang-format off
    QTest::newRow("L") << int(Qt::Key_L) << 1 << QStringList() << true;
    // Nothing loaded: Save says how to load.
    QTest::newRow("S") << int(Qt::Key_S) << 0 << QStringList{"[Nn]o save state is loaded"} << true;
    QTest::newRow("E") << int(Qt::Key_E) << 0 << QStringList{exactly(Goodbye)} << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << QStringList() << true;
    // clang-format on
}

void TestWindowKeys::fileMenuByKeys()
{
    QFETCH(int, letter);
    QFETCH(int, dialogs);
    QFETCH(QStringList, said);
    QFETCH(bool, visible);

    chooseNext(std::nullopt);
    QLineEdit *wood = box(*m_window, "txtWood");
    wood->setFocus();
    // Alt+F opens the File menu; in it the letter alone chooses an item.
    QTest::keyClick(wood, Qt::Key_F, Qt::AltModifier);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QCOMPARE(menu->objectName(), QStringLiteral("File"));
    QTest::keyClick(menu, Qt::Key(letter));
    QTRY_VERIFY(!menu->isVisible());

    QCOMPARE(m_choices, dialogs);
    QCOMPARE(m_messages.shown.size(), said.size());
    for (qsizetype i = 0; i < said.size(); ++i) {
        const QString &shown = m_messages.shown[i].text;
        QVERIFY2(QRegularExpression(said[i]).match(shown).hasMatch(), qPrintable(shown));
    }
    QCOMPARE(m_window->isVisible(), visible);
}

void TestWindowKeys::about()
{
    // Also from the menu bar with the mouse: About has no menu of its own.
    QMenuBar *bar = m_window->menuBar();
    auto *action = m_window->findChild<QAction *>(QStringLiteral("About"));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(action).center());
    QCOMPARE(m_messages.shown.size(), 1);
    const Message &m = m_messages.shown[0];
    QCOMPARE(m.icon, QMessageBox::Information);
    QCOMPARE(m.title, QStringLiteral("About Tillvane Editor"));

    const QStringList lines = m.text.split(QRegularExpression(QStringLiteral("\r?\n")));
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[0].startsWith(QStringLiteral("Made By ")));
    QVERIFY(lines[0].size() > 8);
    QVERIFY(!lines[1].isEmpty());
    QVERIFY(lines[2].isEmpty());
    QVERIFY(lines[3].contains(QStringLiteral("thank"), Qt::CaseInsensitive));
    QVERIFY(
        QRegularExpression(QStringLiteral("^[^@\\s]+@example\\.org$")).match(lines[4]).hasMatch());
    // The two people credited are the two thanked.
    const QRegularExpression names(QStringLiteral("([A-Z][a-z]+ [A-Z][a-z]+)"));
    auto it = names.globalMatch(lines[1]);
    QStringList credited;
    while (it.hasNext())
        credited << it.next().captured(1);
    QCOMPARE(credited.size(), 2);
    for (const QString &name : std::as_const(credited))
        QVERIFY2(lines[3].contains(name), qPrintable(name));
    // The about corner credits the same people in the same words.
    auto *author = m_window->findChild<QLabel *>(QStringLiteral("Label16"));
    auto *offsets = m_window->findChild<QLabel *>(QStringLiteral("Label17"));
    QVERIFY(author && offsets);
    QCOMPARE(author->text(), lines[0]);
    QCOMPARE(offsets->text(), lines[1]);
    QVERIFY(m_window->isVisible());
}

void TestWindowKeys::exitAndCloseBox_data()
{
    QTest::addColumn<bool>("byExit");
    QTest::addColumn<QStringList>("said"); // the messages' texts
    // clang-format off
    QTest::newRow("Exit") << true << QStringList{Goodbye};
    QTest::newRow("close box") << false << QStringList();
    // clang-format on
}

void TestWindowKeys::exitAndCloseBox()
{
    QFETCH(bool, byExit);
    QFETCH(QStringList, said);

    loadFixture();
    typeInto("txtWood", QStringLiteral("1")); // unsaved: nobody asks
    bool visibleDuringMessage = false;
    m_messages.onShow = [&](const Message &) { visibleDuringMessage = m_window->isVisible(); };
    if (byExit)
        trigger("Exit");
    else
        QVERIFY(m_window->close());
    QVERIFY(!m_window->isVisible());
    QStringList texts;
    for (const Message &m : std::as_const(m_messages.shown)) {
        texts << m.text;
        QCOMPARE(m.title, QStringLiteral("TLN"));
        QCOMPARE(m.icon, QMessageBox::NoIcon);
    }
    QCOMPARE(texts, said);
    QCOMPARE(visibleDuringMessage, !said.isEmpty());
    QCOMPARE(readFile(m_fixture), m_fixtureBytes);
}

QTEST_MAIN(TestWindowKeys)
#include "tst_window_keys.moc"
