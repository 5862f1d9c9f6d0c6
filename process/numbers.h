#pragma once
// How the editor reads a number from a text and writes one back. The boxes
// hold free text, so every reading is total: any text has a value.

#include <QString>
#include <QStringView>

#include <array>

namespace tln {

// The number at the start of a text. Blanks (space, tab, line feed) are
// skipped wherever they stand; then a sign, digits, one full stop and an
// exponent, or the "&H"/"&O" forms (up to four hex digits are a signed 16-bit
// value, five to eight a signed 32-bit one). Reading stops at the first
// character that does not fit; a text with no number reads as 0. The full
// stop is the decimal point in every locale. A decimal value beyond a double
// reads as plus or minus infinity (or 0 when it is too small), and a hex or
// octal value beyond 32 bits as plus infinity, so it counts as above any limit.
double NumericValue(QStringView text);

// The value of one hexadecimal digit (either case), or -1.
int HexDigitValue(char16_t c);

// "0", "200", "-5": no grouping, no leading blank.
QString DecimalText(qint64 value);

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double value);

// A hexadecimal text of at most eight digits, held in place: every load and
// save makes some thirty of them, and the heap would cost more than the
// digits do.
class HexDigits {
public:
    static constexpr qsizetype Capacity = 8;

    HexDigits() = default;
    // The first Capacity characters of digits.
    explicit HexDigits(QStringView digits);

    QStringView view() const { return {m_chars.data(), m_size}; }
    QString toString() const { return view().toString(); }

private:
    friend HexDigits HexText(quint32 value);
    friend HexDigits FourDigit(HexDigits hex);

    std::array<char16_t, Capacity> m_chars{};
    qsizetype m_size = 0;
};

// Upper-case hexadecimal digits, no prefix, no leading zeros ("3E7").
HexDigits HexText(quint32 value);

// "7" -> "0007", "3E7" -> "03E7"; four characters or more stay as they are.
HexDigits FourDigit(HexDigits hex);

} // namespace tln
