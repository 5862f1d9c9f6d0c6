#pragma once
// The input of the state target: what file to make, what the player types,
// which file steps fail and what another program (the game) does to the file
// while the editor saves it. Kept small, so the fuzzer works on a few hundred
// bytes rather than on whole save states.
//
//   byte 0     "Max Out Money" value (as an int; only 1 counts)
//   byte 1     low 3 bits 0 make a file too short to be a save state;
//              bit 3: the first save has no reference (the second has the
//              first one's); bit 4 answers Yes when a save finds the file
//              changed since it was loaded (saves again with the state it
//              found, up to three times); bits 5-7, when 1 to 5,
//              begin the file with the signature of a compression format
//              (Zstandard, gzip, xz, bzip2, zip), before the patches below
//   bytes 2-3  size amount (little-endian): short files are 76,644 minus it
//              (down to 0), others 76,645 plus it modulo 8192
//   byte 4     load fault: 0xF0 and above fail file step (b - 0xEF) of the
//              load
//   byte 5     save fault: the same for each save
//   byte 6     second save fault: 0xF0 and above fail, once the first has
//              fired, the (b - 0xEF)-th step after the one that follows it
//              (the seam cannot fail two steps in a row)
//   byte 7     seed of the background pattern of the file
//   byte 8     number of acts of another program (low 2 bits), each:
//                a step byte: acts before file step (b % 48 + 1) counted
//                  over all the saves (two, and the questions' answers),
//                  1 = the first save's open
//                a kind byte: low 2 bits 0 truncate to the place, 1 grow by
//                  the bytes, 2 write the bytes in place at the place,
//                  3 write a copy with the bytes at the place and rename it
//                  over the file; the other bits pick the place as for
//                  patches below
//                the place, a length byte and that many bytes
//   then       fourteen box texts, each a length byte and that many UTF-8
//              bytes (missing ones are empty)
//   then       patches until the end: a kind byte, a place, a length byte
//              and that many bytes. Kind % 4 picks the place: 0 three bytes,
//              an offset from the start (modulo the size), 1 one byte after
//              5,400 (the stamina), 2 one byte after 76,540 (the money and
//              the words), 3 one byte back from the last byte.

#include "fieldmap.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tln::fuzz {

// Where a patch or an act lands.
struct Place {
    int kind = 0;
    qint64 raw = 0;

    // The offset in a file of size bytes.
    qint64 in(qint64 size) const;
};

// What another program (the game) does to the file while it is being saved.
struct Act {
    enum class Kind { Truncate, Grow, Rewrite, Replace };
    int step = 0; // acts before this file step, counted over all saves
    Kind kind = Kind::Rewrite;
    Place place;
    QByteArray bytes;
};

struct StateInput {
    int money = 0;
    bool withBaseline = true;
    bool answerYes = false;
    int loadFault = 0;
    int saveFault = 0;
    int writeBackFault = 0;
    QByteArray image; // the file as it is written before the load
    std::vector<Act> acts;
    QStringList texts; // one for each box, in field order

    bool maxOutMoney() const { return money == 1; }
};

StateInput parseState(const std::uint8_t *data, std::size_t size);

} // namespace tln::fuzz
