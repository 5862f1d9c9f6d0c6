#include "winfileid.h"

#include "winerrors.h"

namespace tln::file::win {

bool fileIdInfoMissing(quint32 error)
{
    return error == code::InvalidParameter || error == code::NotSupported
        || error == code::InvalidFunction;
}

FileKey fileKeyOf(const std::optional<FileIdInfo> &idInfo, quint32 serial, quint64 index)
{
    if (idInfo) {
        quint64 low = 0;
        quint64 high = 0;
        for (int i = 7; i >= 0; --i) {
            low = (low << 8) | idInfo->id[static_cast<std::size_t>(i)];
            high = (high << 8) | idInfo->id[static_cast<std::size_t>(i + 8)];
        }
        if (low != 0 || high != 0)
            return FileKey{serial, low, high};
    }
    return FileKey{serial, index, 0};
}

Result sameFileForWriting(const FileKey &reading, const FileKey &writing)
{
    if (!(reading == writing))
        return Result{Why::Replaced, 0};
    return {};
}

} // namespace tln::file::win
