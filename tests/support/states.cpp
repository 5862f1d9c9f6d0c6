#include "states.h"

namespace tln::testing {

const Field &field(const char *box)
{
    const Field *f = findField(box);
    if (!f)
        qFatal("no text box is named %s", box);
    return *f;
}

const KnownValue &known(const Field &f)
{
    const KnownValue *v = findKnown(f.box);
    if (!v)
        qFatal("the hand-typed layout has no %s", f.box);
    return *v;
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
    const KnownValue &v = known(f);
    state[v.offset] = static_cast<char>(value & 0xFF);
    if (v.width == 2)
        state[v.offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

QByteArray withField(QByteArray state, const Field &f, quint32 value)
{
    setField(state, f, value);
    return state;
}

quint32 fieldValue(const QByteArray &state, const Field &f)
{
    const KnownValue &v = known(f);
    const auto byte
        = [&](qint64 at) { return static_cast<quint32>(static_cast<quint8>(state[at])); };
    if (v.width == 1)
        return byte(v.offset);
    return byte(v.offset) | (byte(v.offset + 1) << 8);
}

bool isFieldByte(qint64 offset)
{
    for (std::size_t i = 0; i < KnownFields.size(); ++i) {
        if (KnownSpans[i].holds(offset))
            return true;
    }
    return false;
}

bool isMoneyByte(qint64 offset)
{
    for (std::size_t i = KnownFields.size(); i < KnownValueCount; ++i) {
        if (KnownSpans[i].holds(offset))
            return true;
    }
    return false;
}

void setMoneyMaxed(QByteArray &state)
{
    // From the hand-typed table, so a wrong money table in the program shows.
    for (const qint64 copy : KnownMoneyCopies) {
        for (std::size_t i = 0; i < KnownMaxedMoney.size(); ++i)
            state[copy + qint64(i)] = static_cast<char>(KnownMaxedMoney[i]);
    }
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
    QByteArray state = patternedState(KnownStateSize, seed);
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

QString firstChangeOutsideValues(const QByteArray &before, const QByteArray &after, Written written)
{
    if (after.size() != before.size())
        return QStringLiteral("size %1, was %2").arg(after.size()).arg(before.size());
    const auto mayChange = [written](qint64 at) {
        return isFieldByte(at) || (written == Written::FieldsAndMoney && isMoneyByte(at));
    };
    qint64 first = -1;
    int changed = 0;
    for (qint64 i = 0; i < after.size(); ++i) {
        if (after[i] != before[i] && !mayChange(i)) {
            if (first < 0)
                first = i;
            ++changed;
        }
    }
    if (first < 0)
        return {};
    return QStringLiteral("byte %1, outside the values, is %2, was %3; bytes changed there: %4")
        .arg(first)
        .arg(static_cast<quint8>(after[first]), 2, 16, QLatin1Char('0'))
        .arg(static_cast<quint8>(before[first]), 2, 16, QLatin1Char('0'))
        .arg(changed);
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
