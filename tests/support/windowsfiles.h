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

// Whether ReOpenFile opens a file again by its name, as on a server share
// (and under Wine), rather than the file the handle has open: tried in
// folder by moving an open file away and putting another at its name.
inline bool reopenGoesByName(const QString &folder)
{
    const std::wstring name = windowsPath(folder + QStringLiteral("/reopen probe"));
    const std::wstring away = windowsPath(folder + QStringLiteral("/reopen probe, moved"));
    constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const auto make = [&] {
        return ::CreateFileW(name.c_str(), GENERIC_READ, shareAll, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const auto indexOf = [](HANDLE h) {
        BY_HANDLE_FILE_INFORMATION info{};
        ::GetFileInformationByHandle(h, &info);
        return (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    };
    bool byName = false;
    const HANDLE opened = make();
    if (opened != INVALID_HANDLE_VALUE) {
        if (::MoveFileExW(name.c_str(), away.c_str(), 0)) {
            const HANDLE other = make();
            const HANDLE again = ::ReOpenFile(opened, GENERIC_WRITE, shareAll, 0);
            if (again != INVALID_HANDLE_VALUE) {
                byName = indexOf(again) != indexOf(opened);
                ::CloseHandle(again);
            }
            if (other != INVALID_HANDLE_VALUE)
                ::CloseHandle(other);
        }
        ::CloseHandle(opened);
    }
    ::DeleteFileW(name.c_str());
    ::DeleteFileW(away.c_str());
    return byName;
}

} // namespace tln::testing

#endif // _WIN32
