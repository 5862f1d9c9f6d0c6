// 16-bit values taken apart and put together through their hex text.

#include "hexconv.h"
#include "statebytes.h"
#include "statefile.h"
#include "states.h"

#include <QTest>

#include <limits>

using namespace tln;

class TestHexConv : public QObject {
    Q_OBJECT

private slots:
    void hexToUnsigned_data();
    void hexToUnsigned();
    void wordToUnsigned_data();
    void wordToUnsigned();
    void wordToUnsignedEveryWord();
    void putWord_data();
    void putWord();
    void putWordEveryWord();
    void putWordRefusesPastTheEnd_data();
    void putWordRefusesPastTheEnd();
};

void TestHexConv::hexToUnsigned_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("expected");

    // clang-format off
    QTest::newRow("FFFFFFFF") << "FFFFFFFF" << qint64(4294967295);
    QTest::newRow("&H80000000") << "&H80000000" << qint64(2147483648);
    QTest::newRow("7fffffff") << "7fffffff" << qint64(2147483647);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("G1") << "G1" << qint64(0);
    QTest::newRow("nine digits keep the last eight") << "123456789" << qint64(591751049);
    QTest::newRow("non-digit before the last eight") << "G123456789" << qint64(591751049);
    QTest::newRow("&H alone") << "&H" << qint64(0);
    QTest::newRow("&h1f") << "&h1f" << qint64(31);
    QTest::newRow("&H1F") << "&H1F" << qint64(31);
    QTest::newRow("one digit") << "7" << qint64(7);
    QTest::newRow("two digits") << "E7" << qint64(231);
    QTest::newRow("four digits") << "03E7" << qint64(999);
    QTest::newRow("zero") << "0" << qint64(0);
    QTest::newRow("&H with nine digits") << "&H123456789" << qint64(591751049);
    QTest::newRow("long text ending in F") << QString(100'000, u'F') << qint64(4294967295);
    QTest::newRow("H without ampersand") << "H1F" << qint64(0);
    QTest::newRow("prefix twice") << "&H&H1" << qint64(0);
    QTest::newRow("blank") << " 1" << qint64(0);
    QTest::newRow("minus") << "-1" << qint64(0);
    QTest::newRow("non-digit among the last eight") << "2345678G" << qint64(0);
    QTest::newRow("full-width digit") << QStringLiteral("\uFF11") << qint64(0);
    // clang-format on
}

void TestHexConv::hexToUnsigned()
{
    QFETCH(QString, text);
    QFETCH(qint64, expected);
    QCOMPARE(HexToUnsigned(text), expected);
}

void TestHexConv::wordToUnsigned_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<qint64>("expected");
    // clang-format off
    QTest::newRow("-2") << -2 << qint64(65534);
    QTest::newRow("255") << 255 << qint64(255);
    QTest::newRow("999") << 999 << qint64(999);
    QTest::newRow("-1") << -1 << qint64(65535);
    QTest::newRow("-32768") << -32768 << qint64(32768);
    QTest::newRow("0") << 0 << qint64(0);
    QTest::newRow("32767") << 32767 << qint64(32767);
    // clang-format on
}

void TestHexConv::wordToUnsigned()
{
    QFETCH(int, value);
    QFETCH(qint64, expected);
    QCOMPARE(WordToUnsigned(static_cast<qint16>(value)), expected);
}

// Loading relies on this for every word a file can hold.
void TestHexConv::wordToUnsignedEveryWord()
{
    for (int v = std::numeric_limits<qint16>::min(); v <= std::numeric_limits<qint16>::max(); ++v) {
        const qint64 expected = static_cast<quint16>(static_cast<qint16>(v));
        if (WordToUnsigned(static_cast<qint16>(v)) != expected)
            QFAIL(qPrintable(QStringLiteral("WordToUnsigned(%1) gave %2, expected %3")
                                 .arg(v)
                                 .arg(WordToUnsigned(static_cast<qint16>(v)))
                                 .arg(expected)));
    }
}

void TestHexConv::putWord_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    const double inf = std::numeric_limits<double>::infinity();

    // clang-format off
    QTest::newRow("999") << 999.0 << 0xE7 << 0x03;
    QTest::newRow("9999") << 9999.0 << 0x0F << 0x27;
    QTest::newRow("16959") << 16959.0 << 0x3F << 0x42;
    QTest::newRow("0") << 0.0 << 0x00 << 0x00;
    QTest::newRow("255") << 255.0 << 0xFF << 0x00;
    QTest::newRow("256") << 256.0 << 0x00 << 0x01;
    QTest::newRow("65535") << 65535.0 << 0xFF << 0xFF;
    QTest::newRow("12.5 rounds to even") << 12.5 << 12 << 0;
    QTest::newRow("13.5 rounds to even") << 13.5 << 14 << 0;
    QTest::newRow("998.7") << 998.7 << 0xE7 << 0x03;
    QTest::newRow("above a word") << 70000.0 << 0xFF << 0xFF;
    QTest::newRow("65535.5 rounds past a word") << 65535.5 << 0xFF << 0xFF;
    QTest::newRow("negative") << -3.0 << 0x00 << 0x00;
    QTest::newRow("-0.5") << -0.5 << 0x00 << 0x00;
    QTest::newRow("infinity") << inf << 0xFF << 0xFF;
    QTest::newRow("minus infinity") << -inf << 0x00 << 0x00;
    // clang-format on
}

// PutWord works on the bytes a save reads; Wood's word lies in the middle of
// the second stretch, with bytes that belong to no value on either side.
namespace {
constexpr qint64 WoodAt = 76575;

StateBytes patternedBytes()
{
    return testing::bytesOf(testing::patternedState());
}

// Every byte of the stretches, so a failure shows any byte written wrongly.
QByteArray stretchesOf(const StateBytes &bytes)
{
    QByteArray out;
    for (const Region &r : ReadRegions)
        out += bytes.view(r).toByteArray();
    return out;
}
} // namespace

void TestHexConv::putWord()
{
    QFETCH(double, value);
    QFETCH(int, low);
    QFETCH(int, high);

    StateBytes state = patternedBytes();
    QVERIFY(PutWord(state, WoodAt, value));
    QByteArray image = testing::patternedState();
    testing::setBytes(image, WoodAt, {low, high});
    QCOMPARE(stretchesOf(state), stretchesOf(testing::bytesOf(image)));
}

void TestHexConv::putWordEveryWord()
{
    const StateBytes before = patternedBytes();
    for (int v = 0; v <= 0xFFFF; ++v) {
        StateBytes state = before;
        QVERIFY(PutWord(state, WoodAt, v));
        if (state.at(WoodAt) != (v & 0xFF) || state.at(WoodAt + 1) != (v >> 8)
            || state.at(WoodAt - 1) != before.at(WoodAt - 1)
            || state.at(WoodAt + 2) != before.at(WoodAt + 2))
            QFAIL(qPrintable(QStringLiteral("PutWord(%1) stored %2 %3")
                                 .arg(v)
                                 .arg(state.at(WoodAt), 2, 16)
                                 .arg(state.at(WoodAt + 1), 2, 16)));
    }
}

void TestHexConv::putWordRefusesPastTheEnd_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("fits");
    // clang-format off
    QTest::newRow("the last two bytes of a stretch") << qint64(76643) << true;
    QTest::newRow("the last byte of a stretch") << qint64(76644) << false;
    QTest::newRow("just before a stretch") << qint64(5417) << false;
    QTest::newRow("past the last stretch") << qint64(76645) << false;
    QTest::newRow("between the stretches") << qint64(10000) << false;
    QTest::newRow("negative") << qint64(-1) << false;
    // clang-format on
}

// Only bytes that are read can be written: nothing outside them is touched.
void TestHexConv::putWordRefusesPastTheEnd()
{
    QFETCH(qint64, offset);
    QFETCH(bool, fits);

    StateBytes state = patternedBytes();
    const StateBytes before = state;
    QCOMPARE(PutWord(state, offset, 999), fits);
    if (!fits)
        QVERIFY(state == before);
}

QTEST_GUILESS_MAIN(TestHexConv)
#include "tst_hexconv.moc"
