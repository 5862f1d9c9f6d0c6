#include "numbers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tln {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The text with its blanks dropped, cut at the first character that is not
// ASCII: nothing beyond it can belong to a number.
std::string compact(QStringView text)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(std::min<qsizetype>(text.size(), 64)));
    for (QChar c : text) {
        if (isBlank(c))
            continue;
        if (c.unicode() > 0x7f)
            break;
        out.push_back(static_cast<char>(c.unicode()));
    }
    return out;
}

// "&H" and "&O" numbers: up to 16 bits they are a signed 16-bit value, up to
// 32 bits a signed 32-bit value; beyond that, more than any limit.
double radixValue(const std::string &s, std::size_t pos, int radix)
{
    constexpr double tooLarge = std::numeric_limits<double>::infinity();
    quint64 value = 0;
    int digits = 0;
    for (; pos < s.size(); ++pos) {
        const int d = HexDigitValue(static_cast<unsigned char>(s[pos]));
        if (d < 0 || d >= radix)
            break;
        if (value > (quint64{1} << 40))
            return tooLarge; // already far past 32 bits; keep reading no further
        value = value * static_cast<quint64>(radix) + static_cast<quint64>(d);
        ++digits;
    }
    if (radix == 16) {
        if (digits <= 4)
            return static_cast<qint16>(static_cast<quint16>(value));
        if (digits <= 8)
            return static_cast<qint32>(static_cast<quint32>(value));
        return tooLarge;
    }
    if (value <= 0xFFFF)
        return static_cast<qint16>(static_cast<quint16>(value));
    if (value <= 0xFFFFFFFFu)
        return static_cast<qint32>(static_cast<quint32>(value));
    return tooLarge;
}

} // namespace

double NumericValue(QStringView text)
{
    const std::string s = compact(text);
    if (s.size() >= 2 && s[0] == '&') {
        const char kind = s[1];
        if (kind == 'H' || kind == 'h')
            return radixValue(s, 2, 16);
        if (kind == 'O' || kind == 'o')
            return radixValue(s, 2, 8);
        return 0;
    }

    // Find the longest prefix of the form [sign] digits [. digits] [E [sign] digits].
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const std::size_t start = i;
    std::size_t intDigits = 0; // integer digits after leading zeros
    std::size_t leadingFracZeros = 0;
    bool anyDigit = false;
    bool nonZeroSeen = false;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        anyDigit = true;
        if (s[i] != '0' || nonZeroSeen) {
            nonZeroSeen = true;
            ++intDigits;
        }
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        for (; i < s.size() && isDigit(s[i]); ++i) {
            anyDigit = true;
            if (!nonZeroSeen) {
                if (s[i] == '0')
                    ++leadingFracZeros;
                else
                    nonZeroSeen = true;
            }
        }
    }
    if (!anyDigit)
        return 0;
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            expNegative = s[j] == '-';
            ++j;
        }
        if (j < s.size() && isDigit(s[j])) {
            for (; j < s.size() && isDigit(s[j]); ++j)
                exponent = std::min<long long>(exponent * 10 + (s[j] - '0'), 1'000'000'000);
            if (expNegative)
                exponent = -exponent;
            i = j;
        }
    }

    double magnitude = 0;
    const auto [end, ec]
        = std::from_chars(s.data() + start, s.data() + i, magnitude, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Decide overflow or underflow from the decimal exponent of the first
        // significant digit.
        const long long scale = intDigits > 0 ? static_cast<long long>(intDigits)
                                              : -static_cast<long long>(leadingFracZeros);
        magnitude = (scale + exponent > 0) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || end != s.data() + i) {
        return 0;
    }
    return negative ? -magnitude : magnitude;
}

int HexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

QString DecimalText(qint64 value)
{
    // Plain digits need none of QString::number's locale machinery.
    std::array<char, 20> digits{}; // "-9223372036854775808"
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    return QString::fromLatin1(digits.data(), end - digits.data());
}

double RoundHalfEven(double value)
{
    // The default floating-point rounding mode rounds halves to even.
    return std::nearbyint(value);
}

HexDigits::HexDigits(QStringView digits) : m_size(std::min(digits.size(), Capacity))
{
    std::copy_n(digits.utf16(), m_size, m_chars.begin());
}

HexDigits HexText(quint32 value)
{
    // Eight hex digits hold any 32-bit value.
    std::array<char, HexDigits::Capacity> lower{};
    const auto end = std::to_chars(lower.data(), lower.data() + lower.size(), value, 16).ptr;
    HexDigits hex;
    hex.m_size = end - lower.data();
    std::transform(lower.data(), end, hex.m_chars.begin(), [](char c) -> char16_t {
        return c >= 'a' ? static_cast<char16_t>(c - 'a' + 'A') : static_cast<char16_t>(c);
    });
    return hex;
}

HexDigits FourDigit(HexDigits hex)
{
    // Zeros go in front of one to three digits only; no digit at all stays
    // no digit (HexText never gives that).
    if (hex.m_size == 0 || hex.m_size >= 4)
        return hex;
    const qsizetype zeros = 4 - hex.m_size;
    std::copy_backward(
        hex.m_chars.begin(), hex.m_chars.begin() + hex.m_size, hex.m_chars.begin() + 4);
    std::fill_n(hex.m_chars.begin(), zeros, u'0');
    hex.m_size = 4;
    return hex;
}

} // namespace tln
