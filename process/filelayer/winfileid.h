#pragma once
// Who a file is on Windows, decided from what Windows answers: pure, with no
// system header, so that its rule runs on every system.

#include "filelayer.h"

#include <QtGlobal>

#include <array>
#include <optional>

namespace tln::file::win {

// What GetFileInformationByHandleEx(FileIdInfo) answers: a 128-bit file id
// (its 64-bit volume serial number is not used: see FileKey).
struct FileIdInfo {
    std::array<quint8, 16> id{};
};

// Whether a failure of GetFileInformationByHandleEx(FileIdInfo) means that
// the file system has no 128-bit ids (FAT, older servers), so that the
// 64-bit index stands in: only ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED
// and ERROR_INVALID_FUNCTION say so. Any other failure (a network hiccup)
// fails the step instead: were one side of a comparison to fall back, the
// same file would look like two.
bool fileIdInfoMissing(quint32 error);

// Who a file is: the 128-bit id, or, where the file system has none
// (FileIdInfo is missing or gives an id of zero), the 64-bit index of
// GetFileInformationByHandle; either way on the volume's 32-bit serial
// number, so that both kinds of key of one file sit on the same volume.
struct FileKey {
    quint64 volume = 0;
    quint64 low = 0;
    quint64 high = 0;
    friend bool operator==(const FileKey &, const FileKey &) = default;
};
FileKey fileKeyOf(const std::optional<FileIdInfo> &idInfo, quint32 serial, quint64 index);

// Whether the handle for writing that ReOpenFile gave reaches the file the
// reading handle has open, by their keys (both by the same calls): on a
// network share ReOpenFile sends the name to the server again, so another
// file put in place meanwhile would get the writes. Replaced where they
// differ, and nothing may be written through it.
Result sameFileForWriting(const FileKey &reading, const FileKey &writing);

} // namespace tln::file::win
