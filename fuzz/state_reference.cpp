#include "state_reference.h"

#include "checks_common.h"

#include "numbers.h"

#include <QStringList>

#include <algorithm>

namespace tln::fuzz {

const std::array<CompressionHead, 9> CompressionHeads{{
    {Compression::Zstandard, QByteArray::fromHex("28B52FFD")},
    {Compression::ZstandardOrLz4, QByteArray::fromHex("502A4D18")},
    {Compression::ZstandardOrLz4, QByteArray::fromHex("5F2A4D18")},
    {Compression::Lz4, QByteArray::fromHex("04224D18")},
    {Compression::Lz4, QByteArray::fromHex("02214C18")},
    {Compression::Gzip, QByteArray::fromHex("1F8B08")},
    {Compression::Xz, QByteArray::fromHex("FD377A585A00")},
    {Compression::Bzip2, QByteArray::fromHex("425A6839")},
    {Compression::Zip, QByteArray::fromHex("504B0304")},
}};

Compression compressionOf(const QByteArray &image)
{
    const auto at = [&](qsizetype i) { return i < image.size() ? quint8(image[i]) : -1; };
    // A skippable frame's first byte is any of 0x50..0x5F; a bzip2 stream's
    // fourth is its block size, a digit 1..9.
    if (at(0) >= 0x50 && at(0) <= 0x5F && image.mid(1, 3) == QByteArray::fromHex("2A4D18"))
        return Compression::ZstandardOrLz4;
    if (image.startsWith(QByteArray::fromHex("425A68")) && at(3) >= '1' && at(3) <= '9')
        return Compression::Bzip2;
    for (const CompressionHead &h : CompressionHeads)
        if (h.format != Compression::ZstandardOrLz4 && h.format != Compression::Bzip2
            && image.startsWith(h.bytes))
            return h.format;
    return Compression::None;
}

int valueAt(qint64 offset)
{
    for (std::size_t i = 0; i < ValueCount; ++i)
        if (offset >= ValueSpans[i].offset && offset < ValueSpans[i].end())
            return static_cast<int>(i);
    return -1;
}

QByteArrayView valueBytes(const QByteArray &image, std::size_t i)
{
    const Region &r = ValueSpans[i];
    if (image.size() < r.end())
        return {};
    return QByteArrayView(image).sliced(r.offset, r.size);
}

ValueSet valuesThatDiffer(const QByteArray &a, const QByteArray &b)
{
    ValueSet set;
    for (std::size_t i = 0; i < ValueCount; ++i)
        set[i] = valueBytes(a, i) != valueBytes(b, i);
    return set;
}

bool sameReading(const StateBytes &read, const QByteArray &image)
{
    for (const Region &r : ReadRegions) {
        if (image.size() < r.end())
            return false;
        for (qint64 at = r.offset; at < r.end(); ++at)
            if (read.at(at) != static_cast<quint8>(image[at]))
                return false;
    }
    return true;
}

QByteArray expectedAfterSave(QByteArray image, const QStringList &texts, bool maxOutMoney)
{
    for (std::size_t i = 0; i < FieldCount; ++i) {
        const Field &f = FieldMap[i];
        const double v = NumericValue(texts.at(static_cast<qsizetype>(i)));
        switch (f.stored) {
        case Stored::StaminaStep: // only ever 100 or 200
            image[f.offset] = static_cast<char>(v <= 100 ? 100 : 200);
            break;
        case Stored::Byte:
            image[f.offset] = static_cast<char>(
                static_cast<int>(std::clamp(roundHalfEven(std::max(v, 0.0)), 0.0, 255.0)));
            break;
        case Stored::Word: {
            const int w = storedWord(std::max(v, 0.0));
            image[f.offset] = static_cast<char>(w & 0xFF);
            image[f.offset + 1] = static_cast<char>(w >> 8);
            break;
        }
        }
    }
    if (maxOutMoney) {
        constexpr qint64 maxMoney = 999999; // 0x0F423F, three bytes low first
        for (const MoneyCopy &copy : MoneyBlock)
            for (qint64 i = 0; i < MoneyCopySize; ++i)
                image[copy.offset + i] = static_cast<char>((maxMoney >> (8 * i)) & 0xFF);
    }
    return image;
}

QString valueNames(ValueSet set)
{
    QStringList names;
    for (std::size_t i = 0; i < ValueCount; ++i)
        if (set[i])
            names << (i < FieldCount ? QString::fromLatin1(FieldMap[i].box)
                                     : QStringLiteral("money copy %1").arg(i - FieldCount + 1));
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

} // namespace tln::fuzz
