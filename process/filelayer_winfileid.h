#pragma once
// Who a file is on Windows, decided from what Windows answers: pure, with no
// system header, so that its rule runs on every system.

#include <QtGlobal>

#include <array>
#include <optional>

namespace tln::file::win {

// What GetFileInformationByHandleEx(FileIdInfo) answers: a 64-bit volume
// serial number and a 128-bit file id.
struct FileIdInfo {
    quint64 volume = 0;
    std::array<quint8, 16> id{};
};
// Who a file is: the 128-bit id on its volume's 64-bit serial number, or,
// where FileIdInfo failed or gave an id of zero (file systems without
// 128-bit ids answer so), the 32-bit serial and 64-bit index of
// GetFileInformationByHandle.
struct FileKey {
    quint64 volume = 0;
    quint64 low = 0;
    quint64 high = 0;
    friend bool operator==(const FileKey &, const FileKey &) = default;
};
FileKey fileKeyOf(const std::optional<FileIdInfo> &idInfo, quint32 serial, quint64 index);

} // namespace tln::file::win
