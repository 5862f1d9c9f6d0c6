#include "checks_common.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace tln::fuzz {

QString decodeText(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return {};
    const std::uint8_t *p = data + 1;
    const std::size_t n = size - 1;
    if ((data[0] & 1) == 0)
        return QString::fromLatin1(reinterpret_cast<const char *>(p), static_cast<qsizetype>(n));
    QString text;
    text.reserve(static_cast<qsizetype>(n / 2));
    for (std::size_t i = 0; i + 1 < n; i += 2)
        text.append(QChar(static_cast<char16_t>(p[i] | (p[i + 1] << 8))));
    return text;
}

QString quoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7f && u != u'"' && u != u'\\')
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(static_cast<uint>(u), 4, 16, QLatin1Char('0'));
    }
    return out + u'"';
}

QString number(double v)
{
    return QString::number(v, 'g', 17);
}

double roundHalfEven(double v)
{
    const double f = std::floor(v);
    const double d = v - f;
    if (d > 0.5)
        return f + 1;
    if (d < 0.5)
        return f;
    return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

int storedWord(double v)
{
    return static_cast<int>(std::clamp(roundHalfEven(v), 0.0, 65535.0));
}

qint64 storedValue(const QByteArray &image, const Field &f)
{
    const auto byteAt = [&](qint64 at) { return static_cast<quint8>(image[at]); };
    if (f.width() == Width::Byte)
        return byteAt(f.offset);
    return byteAt(f.offset) | (byteAt(f.offset + 1) << 8);
}

QString whereBytesDiffer(const QByteArray &got, const QByteArray &want)
{
    if (got == want)
        return {};
    if (got.size() != want.size())
        return QStringLiteral("the file is %1 bytes long, expected %2")
            .arg(got.size())
            .arg(want.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return QStringLiteral("byte %1 is %2, expected %3")
                .arg(i)
                .arg(static_cast<quint8>(got[i]))
                .arg(static_cast<quint8>(want[i]));
    return {};
}

std::array<QString, FieldCount> boxTexts(const EditorControls &controls)
{
    std::array<QString, FieldCount> texts;
    for (std::size_t i = 0; i < FieldCount; ++i)
        texts[i] = controls.text(FieldMap[i]);
    return texts;
}

QString writeWholeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return QStringLiteral("the test could not write %1: %2").arg(path, f.errorString());
    return {};
}

QByteArray readWholeFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace tln::fuzz
