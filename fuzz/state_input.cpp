#include "state_input.h"

#include "state_reference.h"

#include <algorithm>
#include <cstring>

namespace tln::fuzz {

namespace {

class Reader {
public:
    Reader(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) { }
    bool atEnd() const { return m_pos >= m_size; }
    int byte() { return atEnd() ? 0 : m_data[m_pos++]; }
    QByteArray bytes(std::size_t n)
    {
        n = std::min(n, m_size - std::min(m_pos, m_size));
        QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), static_cast<qsizetype>(n));
        m_pos += n;
        return out;
    }
    Place place(int kind)
    {
        Place p{kind % 4, byte()};
        if (p.kind == 0) {
            p.raw |= qint64{byte()} << 8;
            p.raw |= qint64{byte()} << 16;
        }
        return p;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

int faultFrom(int b)
{
    return b >= 0xF0 ? b - 0xEF : 0;
}

// A background that repeats only every 251 bytes: a byte written in the
// wrong place shows.
QByteArray background(qint64 size, int seed)
{
    QByteArray image(size, '\0');
    char pattern[251];
    for (int k = 0; k < 251; ++k)
        pattern[k] = static_cast<char>(k * 7 + seed);
    for (qint64 i = 0; i < size; i += 251)
        std::memcpy(
            image.data() + i, pattern, static_cast<std::size_t>(std::min<qint64>(251, size - i)));
    return image;
}

void patch(QByteArray &image, qint64 offset, const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const qint64 at = offset + i;
        if (at >= 0 && at < image.size())
            image[at] = bytes[i];
    }
}

} // namespace

qint64 Place::in(qint64 size) const
{
    switch (kind % 4) {
    case 0:
        return size > 0 ? raw % size : 0;
    case 1:
        return 5400 + raw;
    case 2:
        return 76540 + raw;
    default:
        return size - 1 - raw;
    }
}

StateInput parseState(const std::uint8_t *data, std::size_t size)
{
    Reader in(data, size);
    StateInput s;
    s.money = in.byte();
    const int flags = in.byte();
    const bool tooShort = (flags & 7) == 0;
    s.withBaseline = (flags & 8) == 0;
    s.answerYes = (flags & 16) != 0;
    const int signature = flags >> 5;
    const int lo = in.byte();
    const qint64 amount = lo | (in.byte() << 8);
    s.loadFault = faultFrom(in.byte());
    s.saveFault = faultFrom(in.byte());
    s.writeBackFault = faultFrom(in.byte());
    const int seed = in.byte();
    const qint64 fileSize = tooShort ? std::max<qint64>(0, MinimumStateSize - 1 - amount)
                                     : MinimumStateSize + amount % 8192;
    s.image = background(fileSize, seed);
    if (signature >= 1 && signature <= static_cast<int>(CompressionHeads.size()))
        patch(s.image, 0, CompressionHeads[static_cast<std::size_t>(signature - 1)].bytes);

    const int actCount = in.byte() & 3;
    for (int i = 0; i < actCount; ++i) {
        Act act;
        act.step = in.byte() % 48 + 1;
        const int kind = in.byte();
        act.kind = static_cast<Act::Kind>(kind & 3);
        act.place = in.place(kind >> 2);
        act.bytes = in.bytes(static_cast<std::size_t>(in.byte()));
        s.acts.push_back(act);
    }

    for (QString &text : s.texts)
        text = QString::fromUtf8(in.bytes(static_cast<std::size_t>(in.byte())));

    while (!in.atEnd()) {
        const qint64 offset = in.place(in.byte()).in(fileSize);
        patch(s.image, offset, in.bytes(static_cast<std::size_t>(in.byte())));
    }
    return s;
}

} // namespace tln::fuzz
