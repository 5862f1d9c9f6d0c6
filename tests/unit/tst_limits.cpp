// Every box holds its value between 0 and its own limit as its text changes.

#include "boxes.h"
#include "fieldlimit.h"
#include "headless.h"
#include "states.h"

#include <QTest>

using namespace tln;
using tln::testing::field;

class TestLimits : public QObject {
    Q_OBJECT

private slots:
    void limitOnChange_data();
    void limitOnChange();
    void typingKeyByKey_data();
    void typingKeyByKey();
    void limitRule_data();
    void limitRule();
    void oneSetWithoutChangeEvents_data();
    void oneSetWithoutChangeEvents();
};

void TestLimits::limitOnChange_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // clang-format off
    QTest::newRow("1000 in wood") << "txtWood" << "1000" << "999";
    QTest::newRow("lone minus stays") << "txtWood" << "-" << "-";
    QTest::newRow("-5 becomes 0") << "txtWood" << "-5" << "0";
    QTest::newRow("abc stays") << "txtWood" << "abc" << "abc";
    QTest::newRow("empty stays") << "txtWood" << "" << "";
    QTest::newRow("12abc stays") << "txtWood" << "12abc" << "12abc";
    QTest::newRow("5000abc in food") << "txtFood" << "5000abc" << "200";
    QTest::newRow("1e3 in happiness") << "txtHappy" << "1e3" << "999";
    QTest::newRow("999.5 in wood") << "txtWood" << "999.5" << "999";
    QTest::newRow("-0.5 in wood") << "txtWood" << "-0.5" << "0";
    QTest::newRow("998.7 stays") << "txtWood" << "998.7" << "998.7";
    QTest::newRow("200.0000001 in food") << "txtFood" << "200.0000001" << "200";
    QTest::newRow("-0 stays") << "txtWood" << "-0" << "-0";
    QTest::newRow("-0.0001 becomes 0") << "txtCorn" << "-0.0001" << "0";
    QTest::newRow("blanks stay") << "txtCorn" << " 5 " << " 5 ";
    QTest::newRow("1 000 in wood") << "txtWood" << "1 000" << "999";
    QTest::newRow("&H3E8 in wood") << "txtWood" << "&H3E8" << "999";
    QTest::newRow("&H3E7 stays") << "txtWood" << "&H3E7" << "&H3E7";
    QTest::newRow("&HFFFF reads -1") << "txtWood" << "&HFFFF" << "0";
    QTest::newRow("nine hex digits") << "txtCorn" << "&H123456789" << "9999";
    QTest::newRow("huge number") << "txtCorn" << QString(MaxTextLength, u'9') << "9999";
    QTest::newRow("huge negative number") << "txtCorn" << u'-' + QString(MaxTextLength - 1, u'9') << "0";
    QTest::newRow("1e400") << "txtMStam" << "1e400" << "200";
    QTest::newRow("-1e400") << "txtMStam" << "-1e400" << "0";
    QTest::newRow("1e-400 stays") << "txtCStam" << "1e-400" << "1e-400";
    QTest::newRow("nan stays") << "txtCStam" << "nan" << "nan";
    QTest::newRow("inf stays") << "txtCStam" << "inf" << "inf";
    QTest::newRow("comma is no decimal point") << "txtFood" << "200,5" << "200,5";
    // clang-format on
    // Each box's own limit, on both sides of it: ControlsSuite's
    // eachBoxUsesItsOwnLimit, against these controls and the window.
}

// The change event corrects the text before setText returns: once for a value
// out of range (the nested event then finds it in range), never otherwise.
void TestLimits::limitOnChange()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    const Field &f = field(qPrintable(box));
    // Another box holds a text of its own, which no change here may touch.
    const Field &bystander = &f == &FieldMap.front() ? FieldMap.back() : FieldMap.front();
    HeadlessControls controls;
    controls.setText(bystander, QStringLiteral("prior"));
    controls.keepJournal = true;
    controls.setText(f, text);

    QCOMPARE(controls.text(f), expected);
    QStringList journal;
    if (!text.isEmpty()) // setting an empty box empty is no change and raises no event
        journal << box + u'=' + text;
    if (expected != text)
        journal << box + u'=' + expected;
    QCOMPARE(controls.journal, journal);
    for (const Field &other : FieldMap) {
        if (&other != &f)
            QCOMPARE(
                controls.text(other), &other == &bystander ? QStringLiteral("prior") : QString());
    }
}

void TestLimits::typingKeyByKey_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("shown");

    // clang-format off
    QTest::newRow("1000 in wood") << "txtWood" << QStringList{"1", "10", "100", "1000"} << QStringList{"1", "10", "100", "999"};
    QTest::newRow("-5 in food") << "txtFood" << QStringList{"-", "-5"} << QStringList{"-", "0"};
    QTest::newRow("1e3 in happiness") << "txtHappy" << QStringList{"1", "1e", "1e3"} << QStringList{"1", "1e", "999"};
    QTest::newRow("typing on after a correction") << "txtWood" << QStringList{"9", "99", "999", "9999", "99999"} << QStringList{"9", "99", "999", "999", "999"};
    QTest::newRow("deleting back") << "txtCorn" << QStringList{"12345", "9999", "999", "99", "9", ""} << QStringList{"9999", "9999", "999", "99", "9", ""};
    // clang-format on
}

void TestLimits::typingKeyByKey()
{
    QFETCH(QString, box);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, shown);
    QCOMPARE(typed.size(), shown.size());

    HeadlessControls controls;
    const Field &f = field(qPrintable(box));
    for (qsizetype i = 0; i < typed.size(); ++i) {
        controls.setText(f, typed[i]);
        QCOMPARE(controls.text(f), shown[i]);
    }
}

void TestLimits::limitRule_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("held"); // empty: the text stays as it is

    // clang-format off
    QTest::newRow("above") << 50 << "60" << "50";
    QTest::newRow("at") << 50 << "50" << "";
    QTest::newRow("limit zero") << 0 << "5" << "0";
    QTest::newRow("negative") << 50 << "-3" << "0";
    QTest::newRow("no number") << 50 << "abc" << "";
    QTest::newRow("widest limit") << 32767 << "40000" << "32767";
    // clang-format on
}

// The rule alone, for any limit: the held text, or nothing when the text
// stands as it is.
void TestLimits::limitRule()
{
    QFETCH(int, limit);
    QFETCH(QString, text);
    QFETCH(QString, held);

    const std::optional<QString> result = LimitedText(text, static_cast<qint16>(limit));
    QCOMPARE(result.has_value(), !held.isEmpty());
    if (result)
        QCOMPARE(*result, held);
}

// Without a change event in between, LimitField still corrects in one step
// and leaves a text in range untouched.
void TestLimits::oneSetWithoutChangeEvents_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("sets");
    // clang-format off
    QTest::newRow("above") << "1000" << "999" << 1;
    QTest::newRow("negative") << "-3" << "0" << 1;
    QTest::newRow("in range") << "998.9" << "998.9" << 0;
    // clang-format on
}

void TestLimits::oneSetWithoutChangeEvents()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(int, sets);

    testing::PlainControls controls;
    const Field &wood = field("txtWood");
    controls.setText(wood, text);
    controls.sets = 0;
    LimitField(controls, wood);
    QCOMPARE(controls.text(wood), expected);
    QCOMPARE(controls.sets, sets);
}

QTEST_GUILESS_MAIN(TestLimits)
#include "tst_limits.moc"
