#include "hexconv.h"

#include "numbers.h"

#include <QString>

namespace tln {

qint64 HexToUnsigned(QStringView text)
{
    QStringView s = text;
    if (s.size() >= 2 && s[0] == u'&' && (s[1] == u'H' || s[1] == u'h'))
        s = s.mid(2);

    // Seven zeros in front, then the last eight characters: one to eight
    // digits come out as exactly eight, an empty text as seven zeros.
    QString padded = QStringLiteral("0000000");
    padded += s.right(8);
    const QStringView eight = QStringView(padded).right(8);

    qint64 bytes[4] = {};
    if (eight.size() != 8)
        return 0; // seven zeros alone: "&H0000000" is zero
    for (int piece = 0; piece < 4; ++piece) {
        const int hi = HexDigitValue(eight[piece * 2].unicode());
        const int lo = HexDigitValue(eight[piece * 2 + 1].unicode());
        if (hi < 0 || lo < 0)
            return 0;
        bytes[piece] = hi * 16 + lo;
    }
    return (bytes[0] * 256 + bytes[1]) * 65536 + bytes[2] * 256 + bytes[3];
}

qint64 WordToUnsigned(qint16 value)
{
    return HexToUnsigned(FourDigit(HexText(static_cast<quint16>(value))));
}

} // namespace tln
