// HexToUnsigned, WordToUnsigned and PutWord, against references of their own.
#include "checks.h"
#include "checks_common.h"

#include "hexconv.h"
#include "statefile.h"

#include <QByteArray>

#include <cmath>
#include <cstring>
#include <string>

namespace tln::fuzz {

namespace {

// The reference reads hex digits itself, without the core's help.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// After an optional "&H", the last eight characters (or all, when fewer)
// must all be hex digits and are read as one number; anything else is 0.
qint64 referenceHex(const QString &text)
{
    std::u16string s(
        reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size()));
    if (s.size() >= 2 && s[0] == u'&' && (s[1] == u'H' || s[1] == u'h'))
        s.erase(0, 2);
    if (s.size() > 8)
        s.erase(0, s.size() - 8);
    qint64 value = 0;
    for (char16_t c : s) {
        const int d = hexValue(c);
        if (d < 0)
            return 0;
        value = value * 16 + d;
    }
    return value;
}

QString checkPutWord(double value)
{
    constexpr char fill = 0x5A;
    QByteArray state(5, fill);
    if (!PutWord(state, 1, value))
        return QStringLiteral("PutWord(%1) at offset 1 of 5 bytes refused").arg(number(value));
    const int w = storedWord(value);
    const QByteArray want
        = QByteArray(1, fill) + char(w & 0xFF) + char(w >> 8) + QByteArray(2, fill);
    if (state != want)
        return QStringLiteral("PutWord(%1) stored %2, expected %3")
            .arg(number(value), QString::fromLatin1(state.toHex(' ')),
                QString::fromLatin1(want.toHex(' ')));
    const QByteArray before = state;
    if (PutWord(state, 4, value) || PutWord(state, -1, value) || state != before)
        return QStringLiteral("PutWord(%1) past either end of the bytes wrote or claimed to")
            .arg(number(value));
    return {};
}

} // namespace

QString checkHexInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = decodeText(data, size);
    const qint64 got = HexToUnsigned(text);
    if (got < 0 || got > 4294967295)
        return QStringLiteral("HexToUnsigned(%1) is %2, outside 0..4294967295")
            .arg(quoted(text))
            .arg(got);
    const qint64 want = referenceHex(text);
    if (got != want)
        return QStringLiteral("HexToUnsigned(%1) is %2, expected %3")
            .arg(quoted(text))
            .arg(got)
            .arg(want);

    if (size >= 3) {
        const auto word = static_cast<qint16>(static_cast<quint16>(data[1] | (data[2] << 8)));
        const qint64 u = WordToUnsigned(word);
        if (u != static_cast<quint16>(word))
            return QStringLiteral("WordToUnsigned(%1) is %2, expected %3")
                .arg(word)
                .arg(u)
                .arg(static_cast<quint16>(word));
    }
    if (size >= 9) {
        double value = 0;
        std::memcpy(&value, data + 1, sizeof value);
        if (!std::isnan(value)) // the callers never pass one: NumericValue gives none
            return checkPutWord(value);
    }
    return {};
}

} // namespace tln::fuzz
