// HexToUnsigned, WordToUnsigned and PutWord, against references of their own.
#include "checks.h"
#include "checks_common.h"

#include "hexconv.h"
#include "statefile.h"

#include <QByteArray>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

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

constexpr char Fill = 0x5A;

// Every byte the editor reads, set to Fill.
StateBytes filled()
{
    StateBytes state;
    for (const Region &r : ReadRegions)
        for (qint64 at = r.offset; at < r.end(); ++at)
            state.set(at, Fill);
    return state;
}

// The bytes that differ between two readings, as "offset: was -> now".
QString changedBytes(const StateBytes &was, const StateBytes &now)
{
    QStringList out;
    for (const Region &r : ReadRegions)
        for (qint64 at = r.offset; at < r.end(); ++at)
            if (was.at(at) != now.at(at))
                out << QStringLiteral("%1: %2 -> %3").arg(at).arg(was.at(at)).arg(now.at(at));
    return out.join(QStringLiteral(", "));
}

// PutWord at the offset of one of the words the fields keep changes those
// two bytes to the stored word and nothing else; a word that does not lie
// wholly in the bytes the editor reads is refused without a change.
QString checkPutWord(double value, std::uint8_t pick)
{
    std::vector<qint64> words;
    for (const Field &f : FieldMap)
        if (f.stored == Stored::Word)
            words.push_back(f.offset);
    const qint64 offset = words[pick % words.size()];

    StateBytes state = filled();
    if (!PutWord(state, offset, value))
        return QStringLiteral("PutWord(%1) at %2 refused").arg(number(value)).arg(offset);
    const int w = storedWord(value);
    StateBytes want = filled();
    want.set(offset, static_cast<quint8>(w & 0xFF));
    want.set(offset + 1, static_cast<quint8>(w >> 8));
    if (state != want)
        return QStringLiteral("PutWord(%1) at %2 changed %3, expected %4")
            .arg(number(value))
            .arg(offset)
            .arg(changedBytes(filled(), state), changedBytes(filled(), want));

    // Each end of a stretch the editor reads, and places outside them.
    const qint64 outside[] = {Head.end() - 1, SaveRegions[0].end() - 1, SaveRegions[1].end() - 1,
        SaveRegions[1].offset - 1, -1, 1000};
    for (qint64 at : outside) {
        StateBytes untouched = filled();
        if (PutWord(untouched, at, value) || untouched != filled())
            return QStringLiteral(
                "PutWord(%1) at %2, which is not wholly read, wrote or claimed to")
                .arg(number(value))
                .arg(at);
    }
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
            return checkPutWord(value, data[size - 1]);
    }
    return {};
}

} // namespace tln::fuzz
