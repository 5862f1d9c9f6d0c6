#pragma once
// The oracle's own account of a save state: where its values lie, what a save
// of some texts makes of a file, and which heads mark a compressed file.
// Works on whole files' bytes, written plainly and apart from the core.

#include "fieldmap.h"
#include "outcome.h"
#include "statebytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <array>

namespace tln::fuzz {

// The first bytes of a compressed file, by format: one or two examples each.
struct CompressionHead {
    Compression format;
    QByteArray bytes;
};
extern const std::array<CompressionHead, 9> CompressionHeads;

// The format whose signature a file's bytes begin with, or None.
Compression compressionOf(const QByteArray &image);

// The place in ValueSpans of the value that owns the byte at offset, or -1
// for a byte that is no value's.
int valueAt(qint64 offset);

// The bytes of value i in a file's bytes; empty when the file is too short
// to hold it.
QByteArrayView valueBytes(const QByteArray &image, std::size_t i);

// The values whose bytes differ between two files' bytes.
ValueSet valuesThatDiffer(const QByteArray &a, const QByteArray &b);

// Whether a reading of the core holds exactly the bytes the editor reads of
// image.
bool sameReading(const StateBytes &read, const QByteArray &image);

// What a save of texts must make of a file's bytes: the texts' values at the
// fields, the money block when asked, and every other byte as it was.
// texts holds one for each box, in field order.
QByteArray expectedAfterSave(QByteArray image, const QStringList &texts, bool maxOutMoney);

// The names of a set of values, for a failure message.
QString valueNames(ValueSet set);

} // namespace tln::fuzz
