#include "states.h"

namespace tln::testing {

const Field &field(const char *box)
{
    const Field *f = findField(box);
    if (!f)
        qFatal("no text box is named %s", box);
    return *f;
}

QByteArray patternedState(qint64 size, int seed)
{
    QByteArray state(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        state[i] = static_cast<char>(((i + seed) % 251 * 97 + 13) & 0xFF);
    return state;
}

QByteArray inverted(QByteArray state)
{
    for (char &c : state)
        c = static_cast<char>(~c);
    return state;
}

void setBytes(QByteArray &state, qint64 offset, std::initializer_list<int> bytes)
{
    for (int b : bytes)
        state[offset++] = static_cast<char>(b);
}

void setField(QByteArray &state, const Field &f, quint32 value)
{
    state[f.offset] = static_cast<char>(value & 0xFF);
    if (f.width() == Width::Word)
        state[f.offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

QByteArray withField(QByteArray state, const Field &f, quint32 value)
{
    setField(state, f, value);
    return state;
}

quint32 fieldValue(const QByteArray &state, const Field &f)
{
    const auto byte
        = [&](qint64 at) { return static_cast<quint32>(static_cast<quint8>(state[at])); };
    if (f.width() == Width::Byte)
        return byte(f.offset);
    return byte(f.offset) | (byte(f.offset + 1) << 8);
}

bool isFieldByte(qint64 offset)
{
    for (const Field &f : FieldMap) {
        if (offset >= f.offset && offset < f.offset + f.size())
            return true;
    }
    return false;
}

bool isMoneyByte(qint64 offset)
{
    for (const MoneyCopy &m : MoneyBlock) {
        if (offset >= m.offset && offset < m.offset + MoneyCopySize)
            return true;
    }
    return false;
}

void setMoneyMaxed(QByteArray &state)
{
    // Written out by hand, offsets and all, so a wrong money table shows.
    setBytes(state, 76567, {0x3F, 0x42, 0x0F, 0x3F, 0x42, 0x0F});
}

quint32 sampleValue(const Field &f)
{
    static constexpr std::array<quint32, FieldCount> values{200, 150, 0x0123, 0x00C7, 0x0234,
        0x0345, 0x0111, 0x0222, 0x0333, 0x0201, 0x1234, 0x2345, 0x0ABC, 0x1DEF};
    return values.at(fieldPosition(f));
}

QByteArray sampleState(qint64 size, int seed)
{
    QByteArray state = patternedState(size, seed);
    for (const Field &f : FieldMap)
        setField(state, f, sampleValue(f));
    return state;
}

QByteArray loadedState(int seed)
{
    QByteArray state = patternedState(MinimumStateSize, seed);
    for (const StoredAndShown &v : LoadedValues)
        setField(state, field(v.box), v.stored);
    return state;
}

QByteArray savedEdits(QByteArray original, bool money)
{
    for (std::size_t i = 0; i < FieldCount; ++i)
        setField(original, FieldMap[i], UserEdits[i].stored);
    if (money)
        setMoneyMaxed(original);
    return original;
}

QString differences(const QByteArray &actual, const QByteArray &expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("size %1, expected %2").arg(actual.size()).arg(expected.size());
    QStringList out;
    for (qint64 i = 0; i < actual.size() && out.size() < 12; ++i) {
        if (actual[i] != expected[i]) {
            out << QStringLiteral("@%1: %2 expected %3")
                       .arg(i)
                       .arg(static_cast<quint8>(actual[i]), 2, 16, QLatin1Char('0'))
                       .arg(static_cast<quint8>(expected[i]), 2, 16, QLatin1Char('0'));
        }
    }
    return out.join(QStringLiteral(", "));
}

StateBytes bytesOf(const QByteArray &image)
{
    StateBytes bytes;
    for (const Region &r : ReadRegions) {
        for (qint64 at = r.offset; at < r.end(); ++at)
            bytes.set(at, static_cast<quint8>(image.at(at)));
    }
    return bytes;
}

} // namespace tln::testing
