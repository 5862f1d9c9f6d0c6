#include "controls_suite.h"

#include "boxes.h"
#include "fieldmap.h"
#include "files.h"
#include "numbers.h"
#include "statefile.h"
#include "states.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <vector>

namespace tln::testing {

namespace {

QList<int> changeCounts(const ControlsHarness &harness)
{
    QList<int> counts;
    for (const Field &f : FieldMap)
        counts << harness.changeEvents(f);
    return counts;
}

// Stands between a routine and the controls under test and notes, at each
// call, what the harness shows at that moment: whether the pointer is busy,
// and what a box holds right after the routine set it.
class Observer : public EditorControls {
public:
    Observer(ControlsHarness &harness) : m_harness(harness) { }

    QString text(const Field &f) const override { return m_harness.controls().text(f); }
    bool maxOutMoney() const override { return m_harness.controls().maxOutMoney(); }

    void setText(const Field &f, const QString &text) override
    {
        m_harness.controls().setText(f, text);
        sets.push_back({positionOf(f), text, m_harness.controls().text(f), m_harness.busy()});
    }

    void setBusy(bool busy) override
    {
        m_harness.controls().setBusy(busy);
        busyCalls.push_back({busy, m_harness.busy()});
    }

    struct Set {
        int field;
        QString text; // what the routine set
        QString shown; // what the box held when setText returned
        bool busy; // the pointer at that moment
    };
    struct BusyCall {
        bool asked;
        bool shown; // the pointer right after the call
    };
    std::vector<Set> sets;
    std::vector<BusyCall> busyCalls;

private:
    ControlsHarness &m_harness;
};

} // namespace

ControlsSuite::ControlsSuite(ControlsHarness &harness, QObject *parent)
    : QObject(parent), m_harness(harness)
{
}

void ControlsSuite::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    m_harness.reset();
    QCOMPARE(boxTexts(m_harness.controls()), QStringList(FieldCount, QString()));
    QCOMPARE(m_harness.controls().maxOutMoney(), false);
    QVERIFY(!m_harness.busy());
    QCOMPARE(changeCounts(m_harness), QList<int>(FieldCount, 0));
}

void ControlsSuite::changeEventRunsInsideSetText_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("events"); // the change and the correction's nested change

    // clang-format off
    QTest::newRow("in range") << "txtWood" << "5" << "5" << 1;
    QTest::newRow("at the limit") << "txtWood" << "999" << "999" << 1;
    QTest::newRow("above the limit") << "txtWood" << "1000" << "999" << 2;
    QTest::newRow("negative") << "txtFood" << "-5" << "0" << 2;
    QTest::newRow("no number") << "txtCorn" << "abc" << "abc" << 1;
    QTest::newRow("1e3 in happiness") << "txtHappy" << "1e3" << "999" << 2;
    QTest::newRow("fraction above") << "txtMStam" << "200.5" << "200" << 2;
    QTest::newRow("empty into an empty box") << "txtPotato" << "" << "" << 0;
    // clang-format on
}

// The change event, and the correction it makes, are over before setText
// returns; no other box hears of it.
void ControlsSuite::changeEventRunsInsideSetText()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(int, events);

    const Field &f = field(qPrintable(box));
    m_harness.controls().setText(f, text);
    QCOMPARE(m_harness.controls().text(f), shown);
    QCOMPARE(m_harness.changeEvents(f), events);
    for (const Field &other : FieldMap) {
        if (&other != &f) {
            QCOMPARE(m_harness.changeEvents(other), 0);
            QCOMPARE(m_harness.controls().text(other), QString());
        }
    }
}

void ControlsSuite::sameTextRaisesNoChangeEvent()
{
    EditorControls &controls = m_harness.controls();
    const Field &wood = field("txtWood");

    controls.setText(wood, QStringLiteral("42"));
    QCOMPARE(m_harness.changeEvents(wood), 1);
    controls.setText(wood, QStringLiteral("42"));
    QCOMPARE(m_harness.changeEvents(wood), 1);

    // A corrected text is the box's text now: setting it again is no change.
    controls.setText(wood, QStringLiteral("5000"));
    QCOMPARE(controls.text(wood), QStringLiteral("999"));
    QCOMPARE(m_harness.changeEvents(wood), 3);
    controls.setText(wood, QStringLiteral("999"));
    QCOMPARE(m_harness.changeEvents(wood), 3);

    // The same out-of-range text again is a change once more.
    controls.setText(wood, QStringLiteral("5000"));
    QCOMPARE(controls.text(wood), QStringLiteral("999"));
    QCOMPARE(m_harness.changeEvents(wood), 5);
}

void ControlsSuite::eachBoxUsesItsOwnLimit_data()
{
    QTest::addColumn<int>("index");
    for (const Field &f : FieldMap)
        QTest::newRow(f.box) << positionOf(f);
}

// Every box holds its own limit, on both sides of it, and no other box hears
// of it.
void ControlsSuite::eachBoxUsesItsOwnLimit()
{
    QFETCH(int, index);
    const Field &f = FieldMap[static_cast<std::size_t>(index)];
    EditorControls &controls = m_harness.controls();
    const int hold = known(f).limit;
    const QString limit = QString::number(hold);

    // Every other box holds a text that no limit touches.
    for (const Field &other : FieldMap) {
        if (&other != &f)
            controls.setText(other, QStringLiteral("x"));
    }
    const QList<int> before = changeCounts(m_harness);

    // Each text differs from the one before, so each is a change: one event,
    // and a second when the limit corrects it.
    const auto check = [&](const QString &text, const QString &shown) {
        const int events = m_harness.changeEvents(f);
        controls.setText(f, text);
        QCOMPARE(controls.text(f), shown);
        QCOMPARE(m_harness.changeEvents(f) - events, text == shown ? 1 : 2);
    };
    check(QString::number(hold + 1), limit);
    check(QString::number(hold - 1), QString::number(hold - 1));
    check(limit, limit);
    check(limit + QStringLiteral(".5"), limit);
    check(QStringLiteral("65535"), limit);
    check(QStringLiteral("0"), QStringLiteral("0"));
    check(QStringLiteral("-1"), QStringLiteral("0"));
    check(QStringLiteral("abc"), QStringLiteral("abc"));

    for (const Field &other : FieldMap) {
        if (&other == &f)
            continue;
        QCOMPARE(controls.text(other), QStringLiteral("x"));
        QCOMPARE(m_harness.changeEvents(other), before.at(positionOf(other)));
    }
}

void ControlsSuite::textRoundTrips_data()
{
    QTest::addColumn<QString>("text");

    // clang-format off
    QTest::newRow("letters") << "abc";
    QTest::newRow("number then letters") << "12abc";
    QTest::newRow("blanks around") << "  7  ";
    QTest::newRow("lone minus") << "-";
    QTest::newRow("fraction") << "12.5";
    QTest::newRow("comma") << "1,5";
    QTest::newRow("accents") << QStringLiteral("Grüße, Ærø");
    QTest::newRow("CJK") << QStringLiteral("日本語のテキスト");
    QTest::newRow("outside the BMP") << QStringLiteral("🌾🐄 farm 𝔉");
    QTest::newRow("combining mark") << QStringLiteral("e\u0301e\u0301");
    QTest::newRow("right to left") << QStringLiteral("שלום 12");
    QTest::newRow("tab inside") << "1\t2";
    QTest::newRow("line feed inside") << "a\nb";
    QTest::newRow("as long as a box holds") << QString(MaxTextLength, u'w');
    // clang-format on
}

// A box holds any text it is given, up to its length, exactly; the limits
// leave these alone (no number, or a number in range).
void ControlsSuite::textRoundTrips()
{
    QFETCH(QString, text);
    EditorControls &controls = m_harness.controls();
    for (const Field &f : FieldMap)
        controls.setText(f, text);
    for (const Field &f : FieldMap) {
        const QString back = controls.text(f);
        if (back != text) {
            QFAIL(qPrintable(QStringLiteral("%1 gave back %2 characters: %3")
                                 .arg(QLatin1String(f.box))
                                 .arg(back.size())
                                 .arg(back.left(40))));
        }
        QCOMPARE(m_harness.changeEvents(f), 1);
    }
}

void ControlsSuite::longTextIsCut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept"); // before the limit runs
    const QString full(MaxTextLength, u'w');
    const QString zeros(MaxTextLength, u'0');
    // clang-format off
    QTest::newRow("100,000 letters") << QString(100'000, u'w') << full;
    QTest::newRow("one too many") << full + u'x' << full;
    QTest::newRow("50,000 zeros then 5") << QString(50'000, u'0') + u'5' << zeros;
    // clang-format on
}

// A huge paste is cut to the box's length, as in any line edit; what is
// left is then held by the limit like any other text.
void ControlsSuite::longTextIsCut()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    EditorControls &controls = m_harness.controls();
    for (const Field &f : FieldMap) {
        controls.setText(f, text);
        QCOMPARE(controls.text(f), kept);
        QCOMPARE(m_harness.changeEvents(f), 1);
    }
    // Digits beyond any limit, cut, are still beyond it.
    for (const Field &f : FieldMap) {
        controls.setText(f, QString(100'000, u'9'));
        QCOMPARE(controls.text(f), DecimalText(known(f).limit));
    }
}

void ControlsSuite::maxOutMoney_data()
{
    QTest::addColumn<bool>("checked");
    // clang-format off
    QTest::newRow("unchecked") << false;
    QTest::newRow("checked") << true;
    // clang-format on
}

// Only a ticked box writes the money block, and a save leaves it ticked.
void ControlsSuite::maxOutMoney()
{
    QFETCH(bool, checked);

    m_harness.setMaxOutMoney(checked);
    QCOMPARE(m_harness.controls().maxOutMoney(), checked);

    const QByteArray original = sampleState();
    const QString path = m_dir->makeFile(QStringLiteral("state.zst"), original);
    for (const Field &f : FieldMap)
        m_harness.controls().setText(f, QString::number(sampleValue(f)));

    const Outcome outcome = SaveState(m_harness.controls(), path);
    QVERIFY2(outcome.ok(), qPrintable(outcome.message()));
    QByteArray expected = original;
    if (checked)
        setMoneyMaxed(expected);
    QCOMPARE(readFile(path), expected);
    QCOMPARE(m_harness.controls().maxOutMoney(), checked); // a save does not clear it
}

void ControlsSuite::busyWhileWorking_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("succeeds");

    for (const bool save : {false, true}) {
        const char *routine = save ? "SaveState" : "LoadState";
        QTest::addRow("%s save state", routine) << save << "state" << true;
        QTest::addRow("%s missing file", routine) << save << "missing" << false;
        QTest::addRow("%s short file", routine) << save << "short" << false;
        QTest::addRow("%s folder", routine) << save << "folder" << false;
    }
}

// The pointer is busy while a routine works and the default again when it
// returns, whether it succeeded or not.
void ControlsSuite::busyWhileWorking()
{
    QFETCH(bool, save);
    QFETCH(QString, target);
    QFETCH(bool, succeeds);

    QString path;
    if (target == u"state") {
        path = m_dir->makeFile(QStringLiteral("state.zst"), sampleState());
    } else if (target == u"missing") {
        path = m_dir->filePath(QStringLiteral("missing.zst"));
    } else if (target == u"short") {
        path = m_dir->makeFile(QStringLiteral("state.zst"), sampleState().left(1000));
    } else {
        path = m_dir->filePath(QStringLiteral("folder.zst"));
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("folder.zst")));
    }
    for (const Field &f : FieldMap)
        m_harness.controls().setText(f, QString::number(sampleValue(f)));

    Observer observer(m_harness);
    const Outcome outcome = save ? SaveState(observer, path) : LoadState(observer, path);
    QCOMPARE(outcome.ok(), succeeds);
    QVERIFY(!m_harness.busy());

    // Each call really switched the pointer, and they come in pairs.
    QVERIFY(!observer.busyCalls.empty());
    for (std::size_t i = 0; i < observer.busyCalls.size(); ++i) {
        QCOMPARE(observer.busyCalls[i].asked, i % 2 == 0);
        QCOMPARE(observer.busyCalls[i].shown, observer.busyCalls[i].asked);
    }
    QCOMPARE(observer.busyCalls.size() % 2, std::size_t(0));
    for (const Observer::Set &set : observer.sets)
        QVERIFY2(set.busy, FieldMap[static_cast<std::size_t>(set.field)].box);
    QCOMPARE(observer.sets.size(), succeeds ? FieldCount : std::size_t(0));
}

// Loading sets the boxes in the field map's order, and each box has applied
// its limit by the time the next one is set.
void ControlsSuite::loadFillsBoxesInOrderAndClamps()
{
    QByteArray state = sampleState();
    setField(state, field("txtMStam"), 255);
    setField(state, field("txtCorn"), 65535);
    setField(state, field("txtEvaLove"), 1000);
    const QString path = m_dir->makeFile(QStringLiteral("state.zst"), state);

    Observer observer(m_harness);
    const Outcome outcome = LoadState(observer, path);
    QVERIFY2(outcome.ok(), qPrintable(outcome.message()));

    QCOMPARE(observer.sets.size(), FieldCount);
    for (std::size_t i = 0; i < FieldCount; ++i) {
        const Field &f = FieldMap[i];
        const Observer::Set &set = observer.sets[i];
        QCOMPARE(set.field, static_cast<int>(i));
        const quint32 stored = fieldValue(state, f);
        const int limit = known(f).limit;
        const bool above = stored > static_cast<quint32>(limit);
        QCOMPARE(set.text, QString::number(stored));
        QCOMPARE(set.shown, above ? QString::number(limit) : QString::number(stored));
        QCOMPARE(m_harness.changeEvents(f), above ? 2 : 1);
    }
    QCOMPARE(m_harness.controls().text(field("txtMStam")), QStringLiteral("200"));
    QCOMPARE(m_harness.controls().text(field("txtCorn")), QStringLiteral("9999"));
    QCOMPARE(m_harness.controls().text(field("txtEvaLove")), QStringLiteral("999"));
    QCOMPARE(m_harness.controls().text(field("txtWood")), QStringLiteral("291"));
}

void ControlsSuite::failedLoadKeepsEveryBox_data()
{
    QTest::addColumn<QString>("target");
    // clang-format off
    QTest::newRow("missing file") << "missing";
    QTest::newRow("empty file") << "empty";
    QTest::newRow("one byte short") << "short";
    QTest::newRow("folder") << "folder";
    // clang-format on
}

// A load that cannot read every field changes no box at all.
void ControlsSuite::failedLoadKeepsEveryBox()
{
    QFETCH(QString, target);

    QString path = m_dir->filePath(QStringLiteral("state.zst"));
    if (target == u"empty")
        m_dir->makeFile(QStringLiteral("state.zst"), {});
    else if (target == u"short")
        m_dir->makeFile(QStringLiteral("state.zst"), sampleState().left(KnownStateSize - 1));
    else if (target == u"folder")
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("state.zst")));

    setBoxTexts(m_harness.controls(), userEdits());
    const QStringList before = boxTexts(m_harness.controls());
    const QList<int> events = changeCounts(m_harness);

    const Outcome outcome = LoadState(m_harness.controls(), path);
    QVERIFY(outcome.failed());
    QVERIFY2(
        outcome.message().contains(QDir::toNativeSeparators(path)), qPrintable(outcome.message()));
    QCOMPARE(boxTexts(m_harness.controls()), before);
    QCOMPARE(changeCounts(m_harness), events);
    QVERIFY(!m_harness.busy());
}

// A save reads what the boxes show and then shows what was stored.
void ControlsSuite::saveStoresWhatTheBoxesShow()
{
    const QByteArray original = sampleState();
    const QString path = m_dir->makeFile(QStringLiteral("state.zst"), original);
    EditorControls &controls = m_harness.controls();
    for (const Field &f : FieldMap)
        controls.setText(f, QString::number(sampleValue(f)));
    controls.setText(field("txtMStam"), QStringLiteral("150"));
    controls.setText(field("txtCStam"), QStringLiteral("101.5"));
    controls.setText(field("txtWood"), QStringLiteral("1000")); // shows 999
    controls.setText(field("txtCorn"), QStringLiteral("12.5"));
    controls.setText(field("txtFood"), QStringLiteral("abc"));

    const Outcome outcome = SaveState(controls, path);
    QVERIFY2(outcome.ok(), qPrintable(outcome.message()));

    QByteArray expected = original;
    setField(expected, field("txtMStam"), 200);
    setField(expected, field("txtCStam"), 102);
    setField(expected, field("txtWood"), 999);
    setField(expected, field("txtCorn"), 12);
    setField(expected, field("txtFood"), 0);
    QCOMPARE(readFile(path), expected);

    QCOMPARE(controls.text(field("txtMStam")), QStringLiteral("200"));
    QCOMPARE(controls.text(field("txtCStam")), QStringLiteral("102"));
    QCOMPARE(controls.text(field("txtWood")), QStringLiteral("999"));
    QCOMPARE(controls.text(field("txtCorn")), QStringLiteral("12"));
    QCOMPARE(controls.text(field("txtFood")), QStringLiteral("0"));
    QCOMPARE(controls.text(field("txtPotato")), QString::number(sampleValue(field("txtPotato"))));
    QVERIFY(!m_harness.busy());
}

} // namespace tln::testing
