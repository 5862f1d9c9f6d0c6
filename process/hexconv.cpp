#include "hexconv.h"

#include "numbers.h"

namespace tln {

qint64 HexToUnsigned(QStringView text)
{
    QStringView s = text;
    if (s.size() >= 2 && s[0] == u'&' && (s[1] == u'H' || s[1] == u'h'))
        s = s.mid(2);

    // Seven zeros go in front, then the last eight characters count, read
    // as four two-digit bytes, high to low. The zeros add nothing to the
    // value (an empty text gives seven zeros: 0), so they are not made; and
    // the four bytes in a row are the eight digits read as one number.
    qint64 value = 0;
    for (const QChar c : s.right(8)) {
        const int digit = HexDigitValue(c.unicode());
        if (digit < 0)
            return 0;
        value = value * 16 + digit;
    }
    return value;
}

qint64 WordToUnsigned(qint16 value)
{
    return HexToUnsigned(FourDigit(HexText(static_cast<quint16>(value))).view());
}

} // namespace tln
