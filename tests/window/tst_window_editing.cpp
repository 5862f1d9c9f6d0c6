// Typing and pasting into the real text boxes: every box holds its value
// between 0 and its own limit key by key, as the user sees it.

#include "windowtesting.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

using namespace tln;
using namespace tln::testing;

class TestWindowEditing : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void typing_data();
    void typing();
    void eachBoxItsOwnLimit_data();
    void eachBoxItsOwnLimit();
    void pasting_data();
    void pasting();

private:
    std::unique_ptr<frmEditor> m_window;
    QLineEdit *focusBox(const QString &name);
};

void TestWindowEditing::init()
{
    m_window = std::make_unique<frmEditor>();
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestWindowEditing::cleanup()
{
    m_window.reset();
}

QLineEdit *TestWindowEditing::focusBox(const QString &name)
{
    auto *b = m_window->findChild<QLineEdit *>(name);
    if (!b)
        return nullptr;
    b->setFocus();
    return QApplication::focusWidget() == b ? b : nullptr;
}

void TestWindowEditing::typing_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("keys");
    // The box's text after each key.
    QTest::addColumn<QStringList>("after");

    // clang-format off
    QTest::newRow("1000 into wood") << "txtWood" << "1000" << QStringList{"1", "10", "100", "999"};
    QTest::newRow("-5 into wood") << "txtWood" << "-5" << QStringList{"-", "0"};
    QTest::newRow("lone minus stays") << "txtCorn" << "-" << QStringList{"-"};
    QTest::newRow("250 into max stamina") << "txtMStam" << "250" << QStringList{"2", "25", "200"};
    QTest::newRow("1e3 into happiness") << "txtHappy" << "1e3" << QStringList{"1", "1e", "999"};
    QTest::newRow("999.5 into Eva love") << "txtEvaLove" << "999.5" << QStringList{"9", "99", "999", "999.", "999"};
    QTest::newRow("5000abc into food") << "txtFood" << "5000abc" << QStringList{"5", "50", "200", "200", "200a", "200ab", "200abc"};
    QTest::newRow("text that is no number stays") << "txtTomat" << "abc" << QStringList{"a", "ab", "abc"};
    QTest::newRow("a fifth digit in corn") << "txtCorn" << "99999" << QStringList{"9", "99", "999", "9999", "9999"};
    // clang-format on
}

void TestWindowEditing::typing()
{
    QFETCH(QString, box);
    QFETCH(QString, keys);
    QFETCH(QStringList, after);

    QLineEdit *b = focusBox(box);
    QVERIFY(b);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        QTest::keyClick(b, keys[i].toLatin1());
        QCOMPARE(b->text(), after[i]);
    }
    // Deleting back to nothing is allowed: the empty text reads as 0.
    b->selectAll();
    QTest::keyClick(b, Qt::Key_Backspace);
    QCOMPARE(b->text(), QString());
}

void TestWindowEditing::eachBoxItsOwnLimit_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("limit");

    const std::pair<const char *, const char *> limits[] = {
        {"txtMStam", "200"},
        {"txtCStam", "200"},
        {"txtWood", "999"},
        {"txtFood", "200"},
        {"txtMLove", "999"},
        {"txtALove", "999"},
        {"txtNLove", "999"},
        {"txtELove", "999"},
        {"txtEvaLove", "999"},
        {"txtHappy", "999"},
        {"txtCorn", "9999"},
        {"txtTomat", "9999"},
        {"txtTurnips", "9999"},
        {"txtPotato", "9999"},
    };
    for (const auto &[box, limit] : limits)
        QTest::newRow(box) << box << limit;
}

void TestWindowEditing::eachBoxItsOwnLimit()
{
    QFETCH(QString, box);
    QFETCH(QString, limit);

    QLineEdit *b = focusBox(box);
    QVERIFY(b);
    // The limit itself stays; one more becomes the limit; the other boxes are
    // left alone.
    QTest::keyClicks(b, limit);
    QCOMPARE(b->text(), limit);
    QTest::keyClick(b, '9');
    QCOMPARE(b->text(), limit);
    for (const Field &f : FieldMap) {
        if (QString::fromLatin1(f.box) != box)
            QCOMPARE(m_window->box(f)->text(), QString());
    }
    // A minus sign put in front makes it negative: "0".
    QTest::keyClick(b, Qt::Key_Home);
    QTest::keyClick(b, '-');
    QCOMPARE(b->text(), QStringLiteral("0"));
}

void TestWindowEditing::pasting_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("expected");

    // clang-format off
    QTest::newRow("too large into corn") << "txtCorn" << "" << "123456" << "9999";
    QTest::newRow("negative into wood") << "txtWood" << "" << "-7" << "0";
    QTest::newRow("in range stays as pasted") << "txtFood" << "" << " 42 " << " 42 ";
    QTest::newRow("appended digits go over") << "txtCStam" << "21" << "9" << "200";
    // clang-format on
}

void TestWindowEditing::pasting()
{
    QFETCH(QString, box);
    QFETCH(QString, before);
    QFETCH(QString, clipboard);
    QFETCH(QString, expected);

    QLineEdit *b = focusBox(box);
    QVERIFY(b);
    QTest::keyClicks(b, before);
    QCOMPARE(b->text(), before);
    QApplication::clipboard()->setText(clipboard);
    QTest::keyClick(b, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(b->text(), expected);
}

QTEST_MAIN(TestWindowEditing)
#include "tst_window_editing.moc"
