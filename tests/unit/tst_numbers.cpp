// Reading a number from a box's text and writing one back.

#include "numbers.h"

#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cmath>
#include <limits>

using namespace tln;

namespace {

// Checks the text-to-number reader and the number-to-text writers from numbers.h. Each slot ending
// in _data fills a table of rows, and Qt Test runs the slot of the same name once per row,
// fetching the columns and comparing against one call. numericValueIgnoresLocale changes the Qt
// default locale and then the C library locale, and a scope guard puts both back, together with
// LOCPATH. If no German C locale is installed, useGermanCLocale builds one with localedef into
// m_localeStore, which lives as long as the test object so later rows reuse it.
constexpr double inf = std::numeric_limits<double>::infinity();

// Builds the hostile texts below, some of them a million characters long.
QString repeated(QChar c, qsizetype n)
{
    return QString(n, c);
}

} // namespace

class TestNumbers : public QObject {
    Q_OBJECT

private slots:
    void numericValue_data();
    void numericValue();
    void numericValueIgnoresLocale_data();
    void numericValueIgnoresLocale();
    void decimalText_data();
    void decimalText();
    void roundHalfEven_data();
    void roundHalfEven();
    void hexText_data();
    void hexText();
    void fourDigit_data();
    void fourDigit();

private:
    // Switches the C library to a German locale (decimal comma); generates it
    // once into a private folder when the system has none. False when impossible.
    bool useGermanCLocale();

    // Holds the generated de_DE.UTF-8 locale. Because it outlives a single row, a later row finds
    // the locale there and does not run localedef again.
    QTemporaryDir m_localeStore;
};

void TestNumbers::numericValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    // Plain decimals, and where reading stops.
    // clang-format off
    QTest::newRow("empty") << "" << 0.0;
    // A text with no digits reads as 0 rather than as an error.
    QTest::newRow("abc") << "abc" << 0.0;
    // Reading stops at the first character that cannot continue a number, and the prefix read so
    // far is the value.
    QTest::newRow("12abc") << "12abc" << 12.0;
    QTest::newRow("integer") << "999" << 999.0;
    QTest::newRow("plus sign") << "+5" << 5.0;
    QTest::newRow("minus sign") << "-5" << -5.0;
    QTest::newRow("lone minus") << "-" << 0.0;
    QTest::newRow("lone point") << "." << 0.0;
    QTest::newRow("fraction") << "998.7" << 998.7;
    QTest::newRow("negative fraction") << "-0.5" << -0.5;
    QTest::newRow("leading point") << ".5" << 0.5;
    QTest::newRow("trailing point") << "5." << 5.0;
    QTest::newRow("second point stops") << "1.2.3" << 1.2;
    QTest::newRow("comma is no decimal point") << "1,5" << 1.0;
    // Only the leading 0 is read before x stops the reading, so the value is 0, not 16.
    QTest::newRow("0x is not hex") << "0x10" << 0.0;
    // A second sign cannot follow the first, so nothing is read.
    QTest::newRow("double sign") << "--5" << 0.0;
    // clang-format on

    // Exponents: only E or e.
    // clang-format off
    QTest::newRow(".5e3") << ".5e3" << 500.0;
    QTest::newRow("1e3") << "1e3" << 1000.0;
    QTest::newRow("1E3") << "1E3" << 1000.0;
    QTest::newRow("negative exponent") << "25e-1" << 2.5;
    QTest::newRow("exponent plus") << "2E+2" << 200.0;
    // A dangling exponent mark is dropped, keeping the 7 already read.
    QTest::newRow("e without digits") << "7e" << 7.0;
    QTest::newRow("e sign without digits") << "7e-" << 7.0;
    QTest::newRow("D is no exponent") << "1d3" << 1.0;
    QTest::newRow("exponent alone") << "e5" << 0.0;
    // clang-format on

    // Blanks are skipped wherever they stand; other white space is not a blank.
    // clang-format off
    QTest::newRow("1 000") << "1 000" << 1000.0;
    // Space, tab and line feed count as blanks; carriage return and no-break space (rows below)
    // end the reading.
    QTest::newRow("leading blanks") << "  \t\n12" << 12.0;
    QTest::newRow("trailing blanks") << "12 \t" << 12.0;
    QTest::newRow("blank after sign") << "- 5" << -5.0;
    // Blanks are skipped even around the exponent mark: "1 e 3" reads as 1e3.
    QTest::newRow("blanks in exponent") << "1 e 3" << 1000.0;
    QTest::newRow("tab inside") << "1\t2" << 12.0;
    QTest::newRow("line feed inside") << "1\n2" << 12.0;
    QTest::newRow("carriage return stops") << "1\r2" << 1.0;
    QTest::newRow("carriage return first") << "\r12" << 0.0;
    QTest::newRow("no-break space stops") << QStringLiteral("1\u00A0000") << 1.0;
    QTest::newRow("only blanks") << "  \t " << 0.0;
    // clang-format on

    // Digits of other scripts are not digits.
    // clang-format off
    QTest::newRow("full-width digits") << QStringLiteral("\uFF11\uFF12") << 0.0;
    QTest::newRow("arabic-indic digit stops") << QStringLiteral("12\u0663") << 12.0;
    QTest::newRow("unicode minus") << QStringLiteral("\u22125") << 0.0;
    // clang-format on

    // &H: up to four digits a signed 16-bit value, five to eight a signed 32-bit one.
    // clang-format off
    QTest::newRow("&HFFFF") << "&HFFFF" << -1.0;
    // Up to four hex digits are read as a signed 16-bit word: 7FFF is the largest positive, and
    // 8000 wraps to -32768.
    QTest::newRow("&H7FFF") << "&H7FFF" << 32767.0;
    QTest::newRow("&H8000") << "&H8000" << -32768.0;
    QTest::newRow("&H3E7") << "&H3E7" << 999.0;
    QTest::newRow("&hff lower case") << "&hff" << 255.0;
    // The digit count picks the width, so a leading zero matters. &H0FFFF has five digits and
    // reads 65535 as a 32-bit value, while &HFFFF reads -1.
    QTest::newRow("&H10000 five digits") << "&H10000" << 65536.0;
    QTest::newRow("&H0FFFF five digits") << "&H0FFFF" << 65535.0;
    QTest::newRow("&H7FFFFFFF") << "&H7FFFFFFF" << 2147483647.0;
    // Eight digits are read as a signed 32-bit value, so the top bit set gives -2147483648.
    QTest::newRow("&H80000000") << "&H80000000" << -2147483648.0;
    QTest::newRow("&HFFFFFFFF") << "&HFFFFFFFF" << -1.0;
    QTest::newRow("&H alone") << "&H" << 0.0;
    QTest::newRow("&H stops at non-digit") << "&H1G" << 1.0;
    // Blanks are skipped even between & and H.
    QTest::newRow("&H blanks skipped") << "& H 1 F" << 31.0;
    QTest::newRow("& alone") << "&" << 0.0;
    // An unknown letter after & leaves nothing read.
    QTest::newRow("&X unknown") << "&X1" << 0.0;
    // clang-format on

    // &O: octal, the same sizes by value.
    // clang-format off
    QTest::newRow("&O17") << "&O17" << 15.0;
    QTest::newRow("&o777 lower case") << "&o777" << 511.0;
    // 177777 octal is FFFF in hex, so it wraps to -1 like &HFFFF.
    QTest::newRow("&O177777") << "&O177777" << -1.0;
    QTest::newRow("&O200000") << "&O200000" << 65536.0;
    // 8 is not an octal digit, so nothing follows &O.
    QTest::newRow("&O8 no octal digit") << "&O8" << 0.0;
    QTest::newRow("&O18 stops at 8") << "&O18" << 1.0;
    // clang-format on

    // Hostile texts: every one has a value, never NaN.
    // clang-format off
    QTest::newRow("million digits") << repeated(u'9', 1'000'000) << inf;
    // Overflow gives a signed infinity, never NaN.
    QTest::newRow("minus million digits") << u'-' + repeated(u'9', 1'000'000) << -inf;
    // Leading zeros do not count toward overflow.
    QTest::newRow("million zeros then 5") << repeated(u'0', 1'000'000) + u'5' << 5.0;
    QTest::newRow("tiny with million zeros") << QStringLiteral("0.") + repeated(u'0', 1'000'000) + u'1' << 0.0;
    QTest::newRow("million blanks") << repeated(u' ', 1'000'000) << 0.0;
    QTest::newRow("million letters") << repeated(u'x', 1'000'000) << 0.0;
    QTest::newRow("1e400") << "1e400" << inf;
    QTest::newRow("-1e400") << "-1e400" << -inf;
    QTest::newRow("1e-400") << "1e-400" << 0.0;
    QTest::newRow("-1e-400") << "-1e-400" << 0.0;
    QTest::newRow("huge exponent") << "1e99999999999999999999" << inf;
    QTest::newRow("huge negative exponent") << "1e-99999999999999999999" << 0.0;
    // A zero mantissa stays 0 even with an exponent that would overflow.
    QTest::newRow("zero with huge exponent") << "0e99999" << 0.0;
    QTest::newRow("largest double") << "1.7976931348623157e308" << std::numeric_limits<double>::max();
    QTest::newRow("just past the largest double") << "1.8e308" << inf;
    QTest::newRow("20 hex digits") << "&H" + repeated(u'F', 20) << inf;
    // Beyond eight hex digits the value has no 32-bit form and reads as infinity.
    QTest::newRow("9 hex digits") << "&H123456789" << inf;
    QTest::newRow("long octal") << "&O" + repeated(u'7', 40) << inf;
    // The words nan and inf are not numbers here: n and i are no digits, so these read 0.
    QTest::newRow("nan") << "nan" << 0.0;
    QTest::newRow("NaN") << "NaN" << 0.0;
    QTest::newRow("-nan") << "-nan" << 0.0;
    QTest::newRow("inf") << "inf" << 0.0;
    QTest::newRow("Infinity") << "Infinity" << 0.0;
    QTest::newRow("-Infinity") << "-Infinity" << 0.0;
    // The explicit length keeps the NUL and "34" inside the string; reading stops at the NUL.
    QTest::newRow("NUL inside") << QString::fromUtf16(u"12\0" u"34", 5) << 12.0;
    // clang-format on
}

void TestNumbers::numericValue()
{
    QFETCH(QString, text);
    QFETCH(double, expected);

    const double value = NumericValue(text);
    // No row expects NaN, so this check states the rule for every row with its own message.
    QVERIFY2(!std::isnan(value), "a text never reads as NaN");
    QCOMPARE(value, expected);
}

bool TestNumbers::useGermanCLocale()
{
    QTemporaryDir &store = m_localeStore;
    // Tries the usual names of an installed German locale; setlocale returns null for an unknown
    // name.
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
        if (std::setlocale(LC_ALL, name))
            return true;
    }
    // glibc reads LOCPATH at each setlocale, so a locale compiled into a
    // private folder serves just as well.
    if (!store.isValid())
        return false;
    const QString generated = store.filePath(QStringLiteral("de_DE.UTF-8"));
    // An earlier row already generated the locale: pointing LOCPATH at the store is enough.
    if (QFileInfo::exists(generated)) {
        qputenv("LOCPATH", QFile::encodeName(store.path()));
        return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    QProcess localedef;
    // Compiles the de_DE source with the UTF-8 charmap into the store. If localedef cannot start,
    // waitForFinished returns false.
    localedef.start(QStringLiteral("localedef"),
        {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
            QStringLiteral("UTF-8"), generated});
    // Waits up to 60 seconds; a timeout or a nonzero exit means no German locale.
    if (!localedef.waitForFinished(60'000) || localedef.exitCode() != 0)
        return false;
    qputenv("LOCPATH", QFile::encodeName(store.path()));
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

void TestNumbers::numericValueIgnoresLocale_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    // clang-format off
    QTest::newRow("point") << "999.5" << 999.5;
    QTest::newRow("comma") << "999,5" << 999.0;
    QTest::newRow("exponent") << ".5e3" << 500.0;
    // The dot is a decimal point here, not German grouping, so "1.000" is 1, not 1000.
    QTest::newRow("grouping dot") << "1.000" << 1.0;
    // clang-format on
}

// Germans write a decimal comma; the boxes still read a full stop.
void TestNumbers::numericValueIgnoresLocale()
{
    QFETCH(QString, text);
    QFETCH(double, expected);

    const QLocale oldDefault;
    // Copied, because the string setlocale returns may be overwritten by the next setlocale call.
    const QByteArray oldC = std::setlocale(LC_ALL, nullptr);
    const QByteArray oldLocPath = qgetenv("LOCPATH");
    // Also runs when QSKIP or a failed QCOMPARE returns early, so no later test inherits the
    // German locale.
    const auto restore = qScopeGuard([&] {
        QLocale::setDefault(oldDefault);
        // A LOCPATH that was unset before is unset again, not left empty.
        if (oldLocPath.isNull())
            qunsetenv("LOCPATH");
        else
            qputenv("LOCPATH", oldLocPath);
        std::setlocale(LC_ALL, oldC.constData());
    });

    // First only the Qt default locale is German, then both.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(NumericValue(text), expected);
    QCOMPARE(DecimalText(65535), QStringLiteral("65535"));
    QCOMPARE(DecimalText(-5), QStringLiteral("-5"));

    if (!useGermanCLocale())
        QSKIP("no German C locale on this system and none could be generated");
    // Proves the C locale switch took effect, so a pass below means locale independence.
    QCOMPARE(std::localeconv()->decimal_point, ","); // the switch really took effect
    QCOMPARE(NumericValue(text), expected);
    QCOMPARE(DecimalText(65535), QStringLiteral("65535"));
    QCOMPARE(DecimalText(-5), QStringLiteral("-5"));
}

void TestNumbers::decimalText_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::newRow("zero") << qint64(0) << "0";
    QTest::newRow("200") << qint64(200) << "200";
    QTest::newRow("65535") << qint64(65535) << "65535";
    QTest::newRow("no grouping") << qint64(1'000'000) << "1000000";
    QTest::newRow("negative") << qint64(-5) << "-5";
    QTest::newRow("-32768") << qint64(-32768) << "-32768";
    // Fits qint64 without wrapping, so the unsigned 32-bit maximum prints positive.
    QTest::newRow("32-bit maximum") << qint64(4294967295) << "4294967295";
    // clang-format on
}

void TestNumbers::decimalText()
{
    QFETCH(qint64, value);
    QFETCH(QString, expected);
    QCOMPARE(DecimalText(value), expected);
}

void TestNumbers::roundHalfEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    // clang-format off
    QTest::newRow("2.5") << 2.5 << 2.0;
    QTest::newRow("3.5") << 3.5 << 4.0;
    // A tie goes to the even neighbour: 0.5 goes down to 0 and 1.5 up to 2.
    QTest::newRow("0.5") << 0.5 << 0.0;
    QTest::newRow("1.5") << 1.5 << 2.0;
    QTest::newRow("12.5") << 12.5 << 12.0;
    QTest::newRow("13.5") << 13.5 << 14.0;
    QTest::newRow("100.5") << 100.5 << 100.0;
    QTest::newRow("101.5") << 101.5 << 102.0;
    // 65535 is odd, so the tie goes up to 65536.
    QTest::newRow("65535.5") << 65535.5 << 65536.0;
    QTest::newRow("-0.5") << -0.5 << 0.0;
    QTest::newRow("-1.5") << -1.5 << -2.0;
    QTest::newRow("-2.5") << -2.5 << -2.0;
    // Only an exact half goes to even; anything off the half rounds to the nearer integer.
    QTest::newRow("just below a half") << 2.4999999 << 2.0;
    QTest::newRow("just above a half") << 2.5000001 << 3.0;
    QTest::newRow("998.7") << 998.7 << 999.0;
    QTest::newRow("integer") << 7.0 << 7.0;
    // Infinities pass through unchanged.
    QTest::newRow("infinity") << inf << inf;
    QTest::newRow("minus infinity") << -inf << -inf;
    // clang-format on
}

void TestNumbers::roundHalfEven()
{
    QFETCH(double, value);
    QFETCH(double, expected);
    QCOMPARE(RoundHalfEven(value), expected);
}

void TestNumbers::hexText_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::newRow("zero") << 0u << "0";
    // Upper-case digits, no leading zeros and no prefix.
    QTest::newRow("ten") << 10u << "A";
    QTest::newRow("255") << 255u << "FF";
    QTest::newRow("999") << 999u << "3E7";
    QTest::newRow("16959") << 16959u << "423F";
    QTest::newRow("65535") << 65535u << "FFFF";
    QTest::newRow("65536") << 65536u << "10000";
    QTest::newRow("32-bit maximum") << 0xFFFFFFFFu << "FFFFFFFF";
    // clang-format on
}

void TestNumbers::hexText()
{
    QFETCH(quint32, value);
    QFETCH(QString, expected);
    QCOMPARE(HexText(value).toString(), expected);
}

void TestNumbers::fourDigit_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::newRow("empty stays empty") << "" << "";
    // Pads on the left with zeros to four digits; an empty text stays empty, and a longer one is
    // not cut.
    QTest::newRow("one digit") << "7" << "0007";
    QTest::newRow("two digits") << "FF" << "00FF";
    QTest::newRow("three digits") << "3E7" << "03E7";
    QTest::newRow("four digits") << "FFFF" << "FFFF";
    QTest::newRow("five digits") << "10000" << "10000";
    // clang-format on
}

void TestNumbers::fourDigit()
{
    QFETCH(QString, hex);
    QFETCH(QString, expected);
    QCOMPARE(FourDigit(HexDigits(hex)).toString(), expected);
}

// A main without a GUI application, since no widget is shown.
QTEST_GUILESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
