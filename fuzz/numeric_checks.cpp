// The numeric value of a text, against the C library's strtod.
#include "checks.h"
#include "checks_common.h"

#include "numbers.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace tln::fuzz {

namespace {

bool inDecimalAlphabet(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || u == u'+' || u == u'-' || u == u'.' || u == u'e'
                || u == u'E'))
            return false;
    }
    return true;
}

// The C library reads the same longest prefix, in the C locale; where it
// gives a finite number the two must agree exactly, and where it overflows
// the editor's reading is an infinity of the same sign.
QString compareWithStrtod(const std::string &s)
{
    const double v = NumericValue(QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())));
    const double r = std::strtod(s.c_str(), nullptr);
    const QString text = quoted(QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())));
    if (std::isfinite(r) && v != r)
        return QStringLiteral("NumericValue(%1) is %2, strtod reads %3")
            .arg(text, number(v), number(r));
    if (std::isinf(r) && !(std::isinf(v) && std::signbit(v) == std::signbit(r)))
        return QStringLiteral("NumericValue(%1) is %2, strtod overflows to %3")
            .arg(text, number(v), number(r));
    return {};
}

} // namespace

QString checkNumericInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = decodeText(data, size);
    const double v = NumericValue(text);
    if (std::isnan(v))
        return QStringLiteral("NumericValue(%1) is not a number").arg(quoted(text));
    if (inDecimalAlphabet(text))
        if (QString e = compareWithStrtod(text.toStdString()); !e.isEmpty())
            return e;

    static constexpr char letters[] = "0123456789+-.eE";
    std::string spelled;
    for (std::size_t i = 1; i < size; ++i)
        spelled += letters[data[i] % (sizeof letters - 1)];
    return compareWithStrtod(spelled);
}

} // namespace tln::fuzz
