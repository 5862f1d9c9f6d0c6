// Writing the boxes back into a save state: which bytes change, to what, and
// that every other byte stays as it was; and that an empty path makes neither
// a load nor a save touch anything.

#include "boxes.h"
#include "files.h"
#include "headless.h"
#include "statefile.h"
#include "states.h"

#include <QScopeGuard>
#include <QTest>

#include <optional>

using namespace tln;
using namespace tln::testing;

class TestSaveState : public QObject {
    Q_OBJECT

private slots:
    void init();

    void storesBoxText_data();
    void storesBoxText();
    void moneyBlock_data();
    void moneyBlock();
    void touchesOnlyFieldBytes_data();
    void touchesOnlyFieldBytes();
    void loadThenSaveWithoutEdits();
    void neverGrows_data();
    void neverGrows();
    void emptyPathTouchesNothing_data();
    void emptyPathTouchesNothing();

private:
    std::optional<TempFolder> m_dir;
};

void TestSaveState::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
}

namespace {

// A row of storesBoxText. limited: the boxes' change events hold the limits
// (HeadlessControls, as the window's do); otherwise the boxes hold any text
// (PlainControls), so the save itself meets texts the window never lets
// through. shown: the box after the save's reload, by default the stored
// value.
void addStoreRow(bool limited, const char *name, const char *box, const QString &text,
    quint32 stored, const QString &shown = {})
{
    QTest::addRow("%s, %s", limited ? "limited" : "any text", name)
        << limited << QString::fromLatin1(box) << text << stored
        << (shown.isNull() ? QString::number(stored) : shown);
}

} // namespace

void TestSaveState::storesBoxText_data()
{
    QTest::addColumn<bool>("limited");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("stored");
    QTest::addColumn<QString>("shown"); // the box after the reload

    addStoreRow(true, "wood 999 is E7 03", "txtWood", "999", 0x03E7, "999");
    addStoreRow(true, "potato 9999 is 0F 27", "txtPotato", "9999", 0x270F, "9999");
    addStoreRow(true, "corn 12.5 stores 12", "txtCorn", "12.5", 12, "12");
    addStoreRow(true, "corn 13.5 stores 14", "txtCorn", "13.5", 14, "14");
    addStoreRow(true, "love 998.7 stores 999", "txtNLove", "998.7", 999, "999");
    addStoreRow(true, "wood 1000 is held at 999", "txtWood", "1000", 999, "999");
    addStoreRow(true, "food 5000abc is held at 200", "txtFood", "5000abc", 200, "200");
    addStoreRow(true, "wood 0", "txtWood", "0", 0, "0");
    addStoreRow(true, "wood abc stores 0", "txtWood", "abc", 0, "0");
    addStoreRow(true, "wood empty stores 0", "txtWood", "", 0, "0");
    addStoreRow(true, "wood lone minus stores 0", "txtWood", "-", 0, "0");
    addStoreRow(true, "wood 12abc stores 12", "txtWood", "12abc", 12, "12");
    addStoreRow(true, "happiness .5e3", "txtHappy", ".5e3", 500, "500");
    addStoreRow(true, "tomatoes 1 000", "txtTomat", "1 000", 1000, "1000");
    addStoreRow(true, "turnips &H100", "txtTurnips", "&H100", 256, "256");
    addStoreRow(true, "Ellen love 255 is FF 00", "txtELove", "255", 0x00FF, "255");
    addStoreRow(true, "Eva love 256 is 00 01", "txtEvaLove", "256", 0x0100, "256");

    addStoreRow(true, "max stamina 100 stores 100", "txtMStam", "100", 100, "100");
    addStoreRow(true, "max stamina 57 stores 100", "txtMStam", "57", 100, "100");
    addStoreRow(true, "max stamina empty stores 100", "txtMStam", "", 100, "100");
    addStoreRow(true, "max stamina 0 stores 100", "txtMStam", "0", 100, "100");
    addStoreRow(true, "max stamina abc stores 100", "txtMStam", "abc", 100, "100");
    addStoreRow(true, "max stamina 100.4 stores 200", "txtMStam", "100.4", 200, "200");
    addStoreRow(true, "max stamina 101 stores 200", "txtMStam", "101", 200, "200");
    addStoreRow(true, "max stamina 150 stores 200", "txtMStam", "150", 200, "200");
    addStoreRow(true, "max stamina 199.5 stores 200", "txtMStam", "199.5", 200, "200");
    addStoreRow(true, "max stamina 200 stores 200", "txtMStam", "200", 200, "200");

    addStoreRow(true, "current stamina 100.5 stores 100", "txtCStam", "100.5", 100, "100");
    addStoreRow(true, "current stamina 101.5 stores 102", "txtCStam", "101.5", 102, "102");
    addStoreRow(true, "current stamina 57", "txtCStam", "57", 57, "57");
    addStoreRow(true, "current stamina 0", "txtCStam", "0", 0, "0");
    addStoreRow(true, "current stamina 200", "txtCStam", "200", 200, "200");
    addStoreRow(true, "current stamina 0.5 stores 0", "txtCStam", "0.5", 0, "0");

    // Whatever the user types, the limits hold it and the save stores a
    // value within the box's range.
    for (const char *box : {"txtCStam", "txtWood", "txtCorn"}) {
        const quint32 limit = static_cast<quint32>(known(field(box)).limit);
        const auto row = [box](const char *what, const QString &text, quint32 stored) {
            const QByteArray name = QByteArray(box) + ' ' + what;
            addStoreRow(true, name.constData(), box, text, stored);
        };
        row("million digits", QString(1'000'000, u'9'), limit);
        row("1e400", "1e400", limit);
        row("-1e400", "-1e400", 0);
        row("1e-400", "1e-400", 0);
        row("20 hex digits", "&H" + QString(20, u'F'), limit);
        row("9 hex digits", "&H123456789", limit);
        row("&HFFFF", "&HFFFF", 0);
        row("NaN", "NaN", 0);
        row("-nan", "-nan", 0);
        row("inf", "inf", 0);
        row("100,000 letters", QString(100'000, u'x'), 0);
    }
    addStoreRow(true, "max stamina 1e400", "txtMStam", "1e400", 200);
    addStoreRow(true, "max stamina -1e400", "txtMStam", "-1e400", 100);
    addStoreRow(true, "max stamina NaN", "txtMStam", "NaN", 100);

    // Boxes without limits hand the save texts the window never would: it
    // still stores a byte in 0..255 and a word in 0..65535, held at the
    // nearer end rather than wrapped.
    addStoreRow(false, "wood 70000 is FF FF", "txtWood", "70000", 0xFFFF);
    addStoreRow(false, "wood 65536 is FF FF", "txtWood", "65536", 0xFFFF);
    addStoreRow(false, "wood 65535.5 is FF FF", "txtWood", "65535.5", 0xFFFF);
    addStoreRow(false, "wood 65534.5 is FE FF", "txtWood", "65534.5", 0xFFFE);
    addStoreRow(false, "wood -3 is 00 00", "txtWood", "-3", 0);
    addStoreRow(false, "wood -0.5 is 00 00", "txtWood", "-0.5", 0);
    addStoreRow(false, "wood 1e400", "txtWood", "1e400", 0xFFFF);
    addStoreRow(false, "wood -1e400", "txtWood", "-1e400", 0);
    addStoreRow(false, "wood million digits", "txtWood", QString(1'000'000, u'9'), 0xFFFF);
    addStoreRow(false, "wood 20 hex digits", "txtWood", "&H" + QString(20, u'F'), 0xFFFF);
    addStoreRow(false, "wood &H10000", "txtWood", "&H10000", 0xFFFF);
    addStoreRow(false, "wood &HFFFF reads -1", "txtWood", "&HFFFF", 0);
    addStoreRow(false, "wood &H80000000", "txtWood", "&H80000000", 0);
    addStoreRow(false, "wood NaN", "txtWood", "NaN", 0);
    addStoreRow(false, "max stamina 1e400", "txtMStam", "1e400", 200);
    addStoreRow(false, "max stamina 300", "txtMStam", "300", 200);
    addStoreRow(false, "max stamina -1e400", "txtMStam", "-1e400", 100);
    addStoreRow(false, "max stamina NaN", "txtMStam", "NaN", 100);
    addStoreRow(false, "max stamina 100.0000001", "txtMStam", "100.0000001", 200);
    addStoreRow(false, "current stamina 300", "txtCStam", "300", 255);
    addStoreRow(false, "current stamina 256", "txtCStam", "256", 255);
    addStoreRow(false, "current stamina 255.5", "txtCStam", "255.5", 255);
    addStoreRow(false, "current stamina 254.5", "txtCStam", "254.5", 254);
    addStoreRow(false, "current stamina -5", "txtCStam", "-5", 0);
    addStoreRow(false, "current stamina 1e400", "txtCStam", "1e400", 255);
    addStoreRow(false, "current stamina -1e400", "txtCStam", "-1e400", 0);
    addStoreRow(false, "current stamina &H7FFFFFFF", "txtCStam", "&H7FFFFFFF", 255);
}

// One box edited, the others as loaded: the file changes in exactly that
// field, and after the reload the box shows what was stored.
void TestSaveState::storesBoxText()
{
    QFETCH(bool, limited);
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(quint32, stored);
    QFETCH(QString, shown);

    const Field &f = field(qPrintable(box));
    const QByteArray original = sampleState();
    const QString path = m_dir->makeFile(QStringLiteral("state.zst"), original);

    HeadlessControls limitedControls;
    PlainControls plainControls;
    EditorControls &controls
        = limited ? static_cast<EditorControls &>(limitedControls) : plainControls;
    setBoxTexts(controls, sampleTexts());
    controls.setText(f, text);

    Outcome outcome;
    QVERIFY_THROWS_NO_EXCEPTION(outcome = SaveState(controls, path));
    QVERIFY2(outcome.ok(), qPrintable(outcome.message()));

    QByteArray expected = original;
    setField(expected, f, stored);
    const QByteArray actual = readFile(path);
    QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));

    QStringList texts = sampleTexts();
    texts[positionOf(f)] = shown;
    QCOMPARE(boxTexts(controls), texts);
    QVERIFY(!limitedControls.busy());
    QVERIFY(!plainControls.busy);
}

void TestSaveState::moneyBlock_data()
{
    QTest::addColumn<bool>("money");
    QTest::addColumn<bool>("inverse");
    for (const bool inverse : {false, true}) {
        const char *file = inverse ? "inverted file" : "patterned file";
        QTest::addRow("unchecked, %s", file) << false << inverse;
        QTest::addRow("checked, %s", file) << true << inverse;
    }
}

// Checked, bytes 76567..76572 become 3F 42 0F 3F 42 0F whatever they were
// (setMoneyMaxed writes them by their offsets); otherwise they stay, and
// 76573..76574 are never touched.
void TestSaveState::moneyBlock()
{
    QFETCH(bool, money);
    QFETCH(bool, inverse);

    QByteArray original = sampleState();
    if (inverse) {
        original = inverted(original);
        for (const Field &f : FieldMap)
            setField(original, f, sampleValue(f));
    }
    const QString path = m_dir->makeFile(QStringLiteral("state.zst"), original);

    HeadlessControls controls;
    setBoxTexts(controls, sampleTexts());
    controls.setMaxOutMoney(money);
    QVERIFY(SaveState(controls, path).ok());

    QByteArray expected = original;
    if (money)
        setMoneyMaxed(expected);
    const QByteArray actual = readFile(path);
    QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));
    QCOMPARE(controls.maxOutMoney(), money); // a save does not clear the box
}

void TestSaveState::touchesOnlyFieldBytes_data()
{
    QTest::addColumn<bool>("money");
    // clang-format off
    QTest::newRow("money unchecked") << false;
    QTest::newRow("money checked") << true;
    // clang-format on
}

// Two files whose every byte differs, saved from the same boxes: outside the
// fields (and the money block) each keeps its own bytes; inside, both hold
// the same values.
void TestSaveState::touchesOnlyFieldBytes()
{
    QFETCH(bool, money);

    const QByteArray reference = patternedState();
    const QByteArray other = inverted(reference);
    QStringList edits = userEdits();
    QByteArray fieldsOfReference;

    for (const QByteArray &original : {reference, other}) {
        const QString path = m_dir->makeFile(QStringLiteral("state.zst"), original);
        HeadlessControls controls;
        setBoxTexts(controls, edits);
        controls.setMaxOutMoney(money);
        QVERIFY(SaveState(controls, path).ok());
        const QByteArray saved = readFile(path);
        QCOMPARE(saved.size(), original.size());

        QCOMPARE(firstChangeOutsideValues(
                     original, saved, money ? Written::FieldsAndMoney : Written::Fields),
            QString());
        QByteArray fields;
        for (qint64 i = 0; i < saved.size(); ++i) {
            if (isFieldByte(i) || (money && isMoneyByte(i)))
                fields += saved[i];
        }
        if (fieldsOfReference.isNull())
            fieldsOfReference = fields;
        else
            QCOMPARE(fields, fieldsOfReference);
    }
}

// Load, then save with no edit: only maximum stamina (100 or 200) and values
// above their limits change; a love of 1000 is stored as 999 (E7 03).
void TestSaveState::loadThenSaveWithoutEdits()
{
    QByteArray original = sampleState();
    setField(original, field("txtMStam"), 57);
    setField(original, field("txtCStam"), 255);
    setField(original, field("txtWood"), 1500);
    setField(original, field("txtMLove"), 1000);
    setField(original, field("txtCorn"), 0xFFFF);
    setField(original, field("txtHappy"), 0x8000);
    const QString path = m_dir->makeFile(QStringLiteral("state.zst"), original);

    HeadlessControls controls;
    QVERIFY(LoadState(controls, path).ok());
    QCOMPARE(controls.text(field("txtMLove")), QStringLiteral("999"));
    const Outcome outcome = SaveState(controls, path);
    QVERIFY2(outcome.ok(), qPrintable(outcome.message()));

    QByteArray expected = original;
    setField(expected, field("txtMStam"), 100);
    setField(expected, field("txtCStam"), 200);
    setField(expected, field("txtWood"), 999);
    setField(expected, field("txtMLove"), 999);
    setField(expected, field("txtCorn"), 9999);
    setField(expected, field("txtHappy"), 999);
    const QByteArray actual = readFile(path);
    QVERIFY2(actual == expected, qPrintable(differences(actual, expected)));

    // A second save changes nothing more.
    QVERIFY(SaveState(controls, path).ok());
    QCOMPARE(readFile(path), expected);
}

void TestSaveState::neverGrows_data()
{
    QTest::addColumn<qint64>("size");
    // clang-format off
    QTest::newRow("exactly the fields") << KnownStateSize;
    QTest::newRow("one byte more") << KnownStateSize + 1;
    QTest::newRow("a megabyte") << qint64(1 << 20);
    // clang-format on
}

// The file keeps its size, and whatever lies after the fields stays.
void TestSaveState::neverGrows()
{
    QFETCH(qint64, size);
    const QByteArray original = sampleState(size, 7);
    const QString path = m_dir->makeFile(QStringLiteral("state.zst"), original);

    HeadlessControls controls;
    setBoxTexts(controls, userEdits());
    controls.setMaxOutMoney(true);
    QVERIFY(SaveState(controls, path).ok());
    const QByteArray saved = readFile(path);
    QCOMPARE(saved.size(), size);
    QCOMPARE(QFileInfo(path).size(), size);
    QVERIFY(saved.mid(KnownStateSize) == original.mid(KnownStateSize));
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("state.zst")});
}

void TestSaveState::emptyPathTouchesNothing_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("path");
    // clang-format off
    QTest::newRow("load, no path") << false << QString();
    QTest::newRow("load, empty text") << false << QStringLiteral("");
    QTest::newRow("save, no path") << true << QString();
    QTest::newRow("save, empty text") << true << QStringLiteral("");
    // clang-format on
}

// Nothing read, written or created; no call on the controls at all, so no
// box changes and the pointer is never busy.
void TestSaveState::emptyPathTouchesNothing()
{
    QFETCH(bool, save);
    QFETCH(QString, path);

    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });

    HeadlessControls controls;
    setBoxTexts(controls, userEdits());
    controls.setMaxOutMoney(true);
    controls.keepJournal = true;

    // Passes every call on to the boxes and counts those that could change
    // something, even a text set to what the box already holds.
    struct Counting : EditorControls {
        explicit Counting(EditorControls &inner) : inner(inner) { }
        QString text(const Field &f) const override { return inner.text(f); }
        void setText(const Field &f, const QString &t) override
        {
            ++calls;
            inner.setText(f, t);
        }
        bool maxOutMoney() const override { return inner.maxOutMoney(); }
        void setBusy(bool busy) override
        {
            ++calls;
            inner.setBusy(busy);
        }
        EditorControls &inner;
        int calls = 0;
    } counting(controls);

    const Outcome outcome = save ? SaveState(counting, path) : LoadState(counting, path);
    QCOMPARE(outcome.status(), Outcome::Status::NoFile);
    QVERIFY(outcome.message().isEmpty());
    QCOMPARE(counting.calls, 0);
    QVERIFY(controls.journal.isEmpty()); // no change event, no pointer change
    QVERIFY(!controls.busy());
    QCOMPARE(boxTexts(controls), userEdits());
    QVERIFY(controls.maxOutMoney());
    QVERIFY(folderEntries(m_dir->path()).isEmpty());
}

QTEST_GUILESS_MAIN(TestSaveState)
#include "tst_savestate.moc"
