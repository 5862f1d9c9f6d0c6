#pragma once
// What the tests ask of Windows about a file, in its own calls: a path as
// the wide calls take it, and what the system says of the file at a path.
// Header only; empty on other systems.

#ifdef _WIN32

#include <QDir>
#include <QString>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <optional>
#include <string>

namespace tln::testing {

// A path as Windows' wide calls take it: with the system's own separators.
inline std::wstring windowsPath(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// What Windows says of the file (or folder) at path, opened for its
// attributes alone; nothing when it cannot be opened.
inline std::optional<BY_HANDLE_FILE_INFORMATION> fileInfoOf(const QString &path)
{
    const HANDLE h = ::CreateFileW(windowsPath(path).c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    if (!known)
        return std::nullopt;
    return info;
}

} // namespace tln::testing

#endif // _WIN32
