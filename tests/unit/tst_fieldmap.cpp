// The program's tables of where the values lie (fieldmap.h) against the
// game's save format as typed by hand (knownlayout.h): every offset, width,
// limit and name, the money block, the value spans a save writes and the
// stretches it reads.

#include "fieldmap.h"
#include "knownlayout.h"
#include "statebytes.h"

#include <QTest>

#include <algorithm>

using namespace tln;
using namespace tln::testing;

class TestFieldMap : public QObject {
    Q_OBJECT

private slots:
    void fields_data();
    void fields();
    void staminaSteps();
    void moneyBlock();
    void valueSpans_data();
    void valueSpans();
    void saveRegionsHoldTheValues();
    void minimumSize();
};

void TestFieldMap::fields_data()
{
    QTest::addColumn<int>("place");
    QCOMPARE(FieldMap.size(), KnownFields.size());
    for (std::size_t i = 0; i < KnownFields.size(); ++i)
        QTest::newRow(KnownFields[i].name) << int(i);
}

// Each field sits where the game keeps it, in the window's order, and its
// box holds what the game allows.
void TestFieldMap::fields()
{
    QFETCH(int, place);
    const KnownValue &known = KnownFields[std::size_t(place)];
    const Field &f = FieldMap[std::size_t(place)];

    QCOMPARE(f.box, known.box);
    QCOMPARE(QString::fromLatin1(f.label), QString::fromLatin1(known.name) + u':');
    QCOMPARE(QString::fromLatin1(valueName(std::size_t(place))), QString::fromLatin1(known.name));
    QCOMPARE(f.offset, known.offset);
    QCOMPARE(f.size(), known.width);
    QCOMPARE(int(f.limit), known.limit);
    QCOMPARE(findField(known.box), &f);

    const Stored expected = known.width == 2        ? Stored::Word
        : std::string_view(known.box) == "txtMStam" ? Stored::StaminaStep
                                                    : Stored::Byte;
    QCOMPARE(int(f.stored), int(expected));
}

void TestFieldMap::staminaSteps()
{
    QCOMPARE(StaminaLow, KnownStaminaSteps[0]);
    QCOMPARE(StaminaHigh, KnownStaminaSteps[1]);
}

// Two copies of three bytes; maxed out, each holds 3F 42 0F: a little-endian
// word, then a byte.
void TestFieldMap::moneyBlock()
{
    QCOMPARE(MoneyBlock.size(), KnownMoneyCopies.size());
    for (std::size_t i = 0; i < MoneyBlock.size(); ++i)
        QCOMPARE(MoneyBlock[i].offset, KnownMoneyCopies[i]);
    QCOMPARE(MoneyCopySize, KnownMoneySize);
    QCOMPARE(MoneyLowWord & 0xFF, int(KnownMaxedMoney[0]));
    QCOMPARE(MoneyLowWord >> 8, int(KnownMaxedMoney[1]));
    QCOMPARE(MoneyHighByte, int(KnownMaxedMoney[2]));
}

void TestFieldMap::valueSpans_data()
{
    QTest::addColumn<int>("place");
    QCOMPARE(ValueSpans.size(), KnownSpans.size());
    for (std::size_t i = 0; i < KnownSpans.size(); ++i) {
        const char *name = i < KnownFields.size() ? KnownFields[i].name : "Money";
        QTest::addRow("%d: %s at %lld", int(i), name, KnownSpans[i].offset) << int(i);
    }
}

// The spans a save compares and writes are exactly the values' bytes, in
// the order the outcomes name them.
void TestFieldMap::valueSpans()
{
    QFETCH(int, place);
    const Region &span = ValueSpans[std::size_t(place)];
    const KnownSpan &known = KnownSpans[std::size_t(place)];
    QCOMPARE(span.offset, known.offset);
    QCOMPARE(span.size, known.size);
    if (std::size_t(place) >= KnownFields.size())
        QCOMPARE(QString::fromLatin1(valueName(std::size_t(place))), QStringLiteral("Money"));
    QVERIFY(StateBytes::holds(known.offset, known.size));
}

// Every value lies whole inside one stretch a save reads, and each stretch
// begins at a value's first byte and ends at a value's last: nothing is read
// for a save beyond the values.
void TestFieldMap::saveRegionsHoldTheValues()
{
    for (const KnownSpan &v : KnownSpans) {
        const auto inside = std::count_if(SaveRegions.begin(), SaveRegions.end(),
            [&](const Region &r) { return r.offset <= v.offset && v.end() <= r.end(); });
        QVERIFY2(inside == 1, qPrintable(QStringLiteral("value at %1").arg(v.offset)));
    }
    for (const Region &r : SaveRegions) {
        const auto startsAt = [&](const KnownSpan &v) { return v.offset == r.offset; };
        const auto endsAt = [&](const KnownSpan &v) { return v.end() == r.end(); };
        QVERIFY2(std::any_of(KnownSpans.begin(), KnownSpans.end(), startsAt),
            qPrintable(QStringLiteral("stretch at %1").arg(r.offset)));
        QVERIFY2(std::any_of(KnownSpans.begin(), KnownSpans.end(), endsAt),
            qPrintable(QStringLiteral("stretch at %1").arg(r.offset)));
    }
}

void TestFieldMap::minimumSize()
{
    QCOMPARE(MinimumStateSize, KnownStateSize);
    const auto last = std::max_element(KnownSpans.begin(), KnownSpans.end(),
        [](const KnownSpan &a, const KnownSpan &b) { return a.end() < b.end(); });
    QCOMPARE(last->end(), KnownStateSize);
}

QTEST_GUILESS_MAIN(TestFieldMap)
#include "tst_fieldmap.moc"
