#pragma once
// The few bytes of a save state that the editor reads (its head and the two
// stretches that hold the values), kept by their offsets in the file. Loading,
// saving and the comparisons with an earlier load work on these 86 bytes,
// never on an image of the whole file.

#include "fieldmap.h"

#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>

namespace tln {

// A set of values by their place in ValueSpans.
using ValueSet = std::bitset<ValueCount>;

class StateBytes {
public:
    static constexpr qint64 Size = [] {
        qint64 n = 0;
        for (const Region &r : ReadRegions)
            n += r.size;
        return n;
    }();

    // Whether the n bytes at offset are all kept here.
    static constexpr bool holds(qint64 offset, qint64 n) { return indexOf(offset, n) >= 0; }

    quint8 at(qint64 offset) const { return static_cast<quint8>(m_bytes[index(offset, 1)]); }
    void set(qint64 offset, quint8 value) { m_bytes[index(offset, 1)] = static_cast<char>(value); }

    // The bytes of a region that lies inside one of ReadRegions.
    QByteArrayView view(const Region &r) const
    {
        return {m_bytes.data() + index(r.offset, r.size), r.size};
    }
    char *data(const Region &r) { return m_bytes.data() + index(r.offset, r.size); }

    friend bool operator==(const StateBytes &, const StateBytes &) = default;
    friend ValueSet differingValues(const StateBytes &a, const StateBytes &b);

private:
    // Where the n bytes at offset are kept, or -1 when they are not.
    static constexpr qint64 indexOf(qint64 offset, qint64 n)
    {
        qint64 base = 0;
        for (const Region &r : ReadRegions) {
            if (r.holds(offset, n))
                return base + offset - r.offset;
            base += r.size;
        }
        return -1;
    }
    // Callers only ask for bytes of the tables in fieldmap.h, which the
    // static_asserts there prove are kept; anything else is a bug.
    static std::size_t index(qint64 offset, qint64 n)
    {
        const qint64 i = indexOf(offset, n);
        if (i < 0)
            qFatal("StateBytes: bytes %lld..%lld are not read", offset, offset + n - 1);
        return static_cast<std::size_t>(i);
    }

    std::array<char, Size> m_bytes{};
};

// The values whose bytes differ between two readings. A save compares its
// readings a few times over, so where each value is kept is worked out once.
inline ValueSet differingValues(const StateBytes &a, const StateBytes &b)
{
    static constexpr std::array<qint64, ValueCount> kept = [] {
        std::array<qint64, ValueCount> at{};
        for (std::size_t i = 0; i < ValueCount; ++i)
            at[i] = StateBytes::indexOf(ValueSpans[i].offset, ValueSpans[i].size);
        return at;
    }();
    static_assert(std::none_of(kept.begin(), kept.end(), [](qint64 at) { return at < 0; }));
    ValueSet set;
    for (std::size_t i = 0; i < ValueCount; ++i) {
        const auto n = static_cast<std::size_t>(ValueSpans[i].size);
        set[i] = std::memcmp(a.m_bytes.data() + kept[i], b.m_bytes.data() + kept[i], n) != 0;
    }
    return set;
}

} // namespace tln
