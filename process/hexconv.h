#pragma once
// 16-bit values are taken apart and put together through their hexadecimal
// text, never by arithmetic; these are the two routines that do it.

#include <QStringView>
#include <QtGlobal>

namespace tln {

// Reads up to eight hex digits, with or without "&H", as an unsigned 32-bit
// number. Only the last eight characters count; any non-hex digit among them
// gives 0.
qint64 HexToUnsigned(QStringView text);

// The unsigned value (0..65535) of a signed 16-bit word.
qint64 WordToUnsigned(qint16 value);

} // namespace tln
