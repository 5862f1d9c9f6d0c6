#include "checks.h"

#include "faultseam.h"
#include "fieldmap.h"
#include "headless.h"
#include "hexconv.h"
#include "numbers.h"
#include "statefile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tln::fuzz {

namespace {

// --- Reading the input ---------------------------------------------------

// Byte 0 even: Latin-1, one character per byte. Odd: UTF-16, low byte first,
// so any code unit (lone surrogates too) can reach the routines.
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

// A readable rendering of a text for a failure message.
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

// --- References, written plainly and apart from the core -----------------

// Halves go to the even neighbour.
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

// --- Numeric value ---------------------------------------------------------

bool inDecimalAlphabet(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || u == u'+' || u == u'-' || u == u'.' || u == u'e'
                || u == u'E'))
            return false;
    }
    return true;
}

// The C library reads the same longest prefix, in the C locale; where it
// gives a finite number the two must agree exactly, and where it overflows
// the editor's reading is an infinity of the same sign.
QString compareWithStrtod(const std::string &s)
{
    const double v = NumericValue(QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())));
    const double r = std::strtod(s.c_str(), nullptr);
    const QString text = quoted(QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())));
    if (std::isfinite(r) && v != r)
        return QStringLiteral("NumericValue(%1) is %2, strtod reads %3")
            .arg(text, number(v), number(r));
    if (std::isinf(r) && !(std::isinf(v) && std::signbit(v) == std::signbit(r)))
        return QStringLiteral("NumericValue(%1) is %2, strtod overflows to %3")
            .arg(text, number(v), number(r));
    return {};
}

// --- PutWord ---------------------------------------------------------------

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

// --- Save states -------------------------------------------------------------

// The input of the state target, kept small so the fuzzer works on a few
// hundred bytes rather than on whole save states:
//
//   byte 0     "Max Out Money" value (as an int; only 1 counts)
//   byte 1     size: low 3 bits 0 make a file too short to be a save state
//   bytes 2-3  size amount (little-endian): short files are 76,644 minus it
//              (down to 0), others 76,645 plus it modulo 8192
//   byte 4     load fault: 0xF0 and above fail file operation (b - 0xEF)
//              of the first load
//   byte 5     save fault: the same for the save
//   byte 6     seed of the background pattern of the file
//   then       fourteen box texts, each a length byte and that many UTF-8
//              bytes (missing ones are empty)
//   then       patches until the end: a kind byte, an offset, a length byte
//              and that many bytes. Kind % 4: 0 three-byte offset from the
//              start (modulo the size), 1 one byte after 5,400 (the
//              stamina), 2 one byte after 76,540 (the money and the words),
//              3 one byte back from the last byte.
struct StateInput {
    int money = 0;
    int loadFault = 0;
    int saveFault = 0;
    QByteArray image;
    std::array<QString, FieldCount> texts;
};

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

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

int faultFrom(int b)
{
    return b >= 0xF0 ? b - 0xEF : 0;
}

StateInput parseState(const std::uint8_t *data, std::size_t size)
{
    Reader in(data, size);
    StateInput s;
    s.money = in.byte();
    const bool tooShort = (in.byte() & 7) == 0;
    const int lo = in.byte();
    const qint64 amount = lo | (in.byte() << 8);
    s.loadFault = faultFrom(in.byte());
    s.saveFault = faultFrom(in.byte());
    const int seed = in.byte();
    const qint64 fileSize = tooShort ? std::max<qint64>(0, MinimumStateSize - 1 - amount)
                                     : MinimumStateSize + amount % 8192;

    // A background that repeats only every 251 bytes: a byte written in the
    // wrong place shows.
    s.image.resize(fileSize);
    char pattern[251];
    for (int k = 0; k < 251; ++k)
        pattern[k] = static_cast<char>(k * 7 + seed);
    for (qint64 i = 0; i < fileSize; i += 251)
        std::memcpy(s.image.data() + i, pattern,
            static_cast<std::size_t>(std::min<qint64>(251, fileSize - i)));

    for (QString &text : s.texts) {
        const QByteArray utf8 = in.bytes(static_cast<std::size_t>(in.byte()));
        text = QString::fromUtf8(utf8);
    }

    while (!in.atEnd()) {
        const int kind = in.byte() % 4;
        qint64 offset = 0;
        switch (kind) {
        case 0: {
            const qint64 a = in.byte();
            const qint64 b = in.byte();
            offset = a | (b << 8) | (qint64{in.byte()} << 16);
            offset = fileSize > 0 ? offset % fileSize : 0;
            break;
        }
        case 1:
            offset = 5400 + in.byte();
            break;
        case 2:
            offset = 76540 + in.byte();
            break;
        default:
            offset = fileSize - 1 - in.byte();
            break;
        }
        const QByteArray patch = in.bytes(static_cast<std::size_t>(in.byte()));
        for (qsizetype i = 0; i < patch.size(); ++i) {
            const qint64 at = offset + i;
            if (at >= 0 && at < fileSize)
                s.image[at] = patch[i];
        }
    }
    return s;
}

int byteAt(const QByteArray &image, qint64 offset)
{
    return static_cast<quint8>(image[offset]);
}

qint64 storedValue(const QByteArray &image, const Field &f)
{
    if (f.width == Width::Byte)
        return byteAt(image, f.offset);
    return byteAt(image, f.offset) | (byteAt(image, f.offset + 1) << 8);
}

// What a save must leave in the file: the boxes' values at the fields, the
// money block when asked, and every other byte as it was.
QByteArray expectedAfterSave(QByteArray image, const HeadlessControls &controls, int money)
{
    for (const Field &f : FieldMap) {
        const double v = NumericValue(controls.text(f));
        if (f.offset == FieldMap[0].offset) {
            // Maximum stamina is stored as 100 or 200 only.
            image[f.offset] = static_cast<char>(v <= 100 ? 100 : 200);
        } else if (f.width == Width::Byte) {
            image[f.offset]
                = static_cast<char>(static_cast<int>(std::clamp(roundHalfEven(v), 0.0, 255.0)));
        } else {
            const int w = storedWord(v);
            image[f.offset] = static_cast<char>(w & 0xFF);
            image[f.offset + 1] = static_cast<char>(w >> 8);
        }
    }
    if (money == 1) {
        constexpr qint64 maxMoney = 999999; // 0x0F423F, three bytes low first
        for (const MoneyCopy &copy : MoneyBlock)
            for (qint64 i = 0; i < MoneyCopySize; ++i)
                image[copy.offset + i] = static_cast<char>((maxMoney >> (8 * i)) & 0xFF);
    }
    return image;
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

std::array<QString, FieldCount> boxTexts(const HeadlessControls &controls)
{
    std::array<QString, FieldCount> texts;
    for (std::size_t i = 0; i < FieldCount; ++i)
        texts[i] = controls.text(FieldMap[i]);
    return texts;
}

// After a successful load the boxes show the stored values, each held at
// its box's limit.
QString boxesShow(const HeadlessControls &controls, const QByteArray &image, const char *when)
{
    for (const Field &f : FieldMap) {
        const QString want = QString::number(std::min<qint64>(storedValue(image, f), f.limit));
        if (controls.text(f) != want)
            return QStringLiteral("%1, %2 shows %3, expected %4")
                .arg(QString::fromLatin1(when), QString::fromLatin1(f.box),
                    quoted(controls.text(f)), want);
    }
    return {};
}

bool namesFile(const Outcome &outcome, const QString &path)
{
    return outcome.message().contains(QDir::toNativeSeparators(path));
}

QString readFile(const QString &path, QByteArray &out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("the test could not read %1 back: %2").arg(path, f.errorString());
    out = f.readAll();
    return {};
}

// Arms the file-operation fault for the length of one call.
class FaultArmed {
public:
    explicit FaultArmed(int n) { testing::failFileOperation(n); }
    ~FaultArmed() { testing::failFileOperation(0); }
    FaultArmed(const FaultArmed &) = delete;
    FaultArmed &operator=(const FaultArmed &) = delete;
};

QString runState(const StateInput &in, const QString &path)
{
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || f.write(in.image) != in.image.size())
            return QStringLiteral("the test could not write %1: %2").arg(path, f.errorString());
    }
    const bool longEnough = in.image.size() >= MinimumStateSize;
    HeadlessControls controls;
    controls.setMaxOutMoney(in.money == 1);

    // Load.
    {
        const auto before = boxTexts(controls);
        bool fired = false;
        Outcome loaded = Outcome::noFile();
        {
            FaultArmed fault(in.loadFault);
            loaded = LoadState(controls, path);
            fired = testing::fileFaultFired();
        }
        if (controls.busy())
            return QStringLiteral("the busy pointer stayed on after a load");
        if (!longEnough && loaded.ok())
            return QStringLiteral("a file of %1 bytes loaded").arg(in.image.size());
        if (fired && loaded.ok())
            return QStringLiteral("a load succeeded although a file operation failed");
        if (!longEnough || fired) {
            if (!loaded.failed() || !namesFile(loaded, path))
                return QStringLiteral("a failed load gave no message naming the file: %1")
                    .arg(quoted(loaded.message()));
            if (boxTexts(controls) != before)
                return QStringLiteral("a failed load changed the boxes");
        } else if (!loaded.ok()) {
            return QStringLiteral("a load failed: %1").arg(loaded.message());
        } else if (QString e = boxesShow(controls, in.image, "after loading"); !e.isEmpty()) {
            return e;
        }
    }

    // The player types; every box holds its value between 0 and its limit.
    for (std::size_t i = 0; i < FieldCount; ++i) {
        const Field &f = FieldMap[i];
        controls.setText(f, in.texts[i]);
        const QString shown = controls.text(f);
        const double v = NumericValue(shown);
        if (!(v >= 0 && v <= f.limit))
            return QStringLiteral("after typing %1 into %2 it holds %3, outside 0..%4")
                .arg(quoted(in.texts[i]), QString::fromLatin1(f.box), quoted(shown))
                .arg(f.limit);
        const double typed = NumericValue(in.texts[i]);
        if (typed >= 0 && typed <= f.limit && shown != in.texts[i])
            return QStringLiteral("typing %1, within the limit, into %2 left %3")
                .arg(quoted(in.texts[i]), QString::fromLatin1(f.box), quoted(shown));
    }

    // Save.
    const auto typed = boxTexts(controls);
    // Only a file long enough has every field to write.
    const QByteArray expected
        = longEnough ? expectedAfterSave(in.image, controls, in.money) : in.image;
    bool fired = false;
    Outcome saved = Outcome::noFile();
    {
        FaultArmed fault(in.saveFault);
        saved = SaveState(controls, path);
        fired = testing::fileFaultFired();
    }
    QByteArray after;
    if (QString e = readFile(path, after); !e.isEmpty())
        return e;
    if (controls.busy())
        return QStringLiteral("the busy pointer stayed on after a save");
    if (after.size() > in.image.size())
        return QStringLiteral("the file grew from %1 to %2 bytes")
            .arg(in.image.size())
            .arg(after.size());

    if (!longEnough) {
        if (!saved.failed() || !namesFile(saved, path))
            return QStringLiteral("saving a %1-byte file gave no failure naming the file: %2")
                .arg(in.image.size())
                .arg(quoted(saved.message()));
        if (after != in.image)
            return QStringLiteral("saving a file too short changed it: %1")
                .arg(whereBytesDiffer(after, in.image));
        return {};
    }

    if (saved.ok()) {
        if (fired)
            return QStringLiteral("a save reported success although a file operation failed");
        if (QString e = whereBytesDiffer(after, expected); !e.isEmpty())
            return QStringLiteral("after a save, %1").arg(e);
        for (const Field &f : FieldMap)
            if (storedValue(after, f) > f.limit)
                return QStringLiteral("%1 was stored as %2, above its limit %3")
                    .arg(QString::fromLatin1(f.box))
                    .arg(storedValue(after, f))
                    .arg(f.limit);
        return boxesShow(controls, after, "after saving");
    }

    // A failed save: all or nothing, a message naming the file, and the
    // boxes as the player left them (a failed reload changes none either).
    if (!saved.failed() || !namesFile(saved, path))
        return QStringLiteral("a save failed without a message naming the file: %1")
            .arg(quoted(saved.message()));
    if (!fired)
        return QStringLiteral("a save failed with no fault injected: %1").arg(saved.message());
    if (after != in.image && after != expected)
        return QStringLiteral("a failed save left the file half written: %1")
            .arg(whereBytesDiffer(after, in.image));
    if (boxTexts(controls) != typed)
        return QStringLiteral("a failed save changed the boxes");
    return {};
}

} // namespace

QString checkNumericInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = decodeText(data, size);
    const double v = NumericValue(text);
    if (std::isnan(v))
        return QStringLiteral("NumericValue(%1) is not a number").arg(quoted(text));
    if (inDecimalAlphabet(text))
        if (QString e = compareWithStrtod(text.toStdString()); !e.isEmpty())
            return e;

    static constexpr char letters[] = "0123456789+-.eE";
    std::string spelled;
    for (std::size_t i = 1; i < size; ++i)
        spelled += letters[data[i] % (sizeof letters - 1)];
    return compareWithStrtod(spelled);
}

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

QString checkStateInput(const std::uint8_t *data, std::size_t size, const QString &dir)
{
    const StateInput in = parseState(data, size);
    const QString path = QDir(dir).filePath(QStringLiteral("state.zst"));
    const QString failure = runState(in, path);
    QFile::remove(path);
    return failure;
}

} // namespace tln::fuzz
