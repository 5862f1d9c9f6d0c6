// Another program holding a save state for a while, as a sync client, a
// search indexer, a virus scanner or the game itself does: opens the file
// with the access and sharing asked for, says so by making the ready file,
// holds it for the time asked for, and lets go. Plain Win32, no Qt; the
// tests in tst_windows_others.cpp start it.
//
//   tln_hold FILE ACCESS SHARING MILLISECONDS READY
//
// ACCESS: read, write or readwrite. SHARING: the letters r (reading),
// w (writing) and d (deletion) it lets others have, or none. Exits with 0
// after it held the file, 1 when it could not open it, 2 for wrong
// arguments.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <cwctype>

namespace {

bool has(const wchar_t *text, wchar_t c)
{
    return std::wcschr(text, c) != nullptr;
}

int hold(int argc, wchar_t **argv)
{
    if (argc != 6)
        return 2;
    const wchar_t *access = argv[2];
    DWORD rights = 0;
    if (std::wcscmp(access, L"read") == 0)
        rights = GENERIC_READ;
    else if (std::wcscmp(access, L"write") == 0)
        rights = GENERIC_WRITE;
    else if (std::wcscmp(access, L"readwrite") == 0)
        rights = GENERIC_READ | GENERIC_WRITE;
    else
        return 2;
    const wchar_t *sharing = argv[3];
    DWORD share = 0;
    if (std::wcscmp(sharing, L"none") != 0) {
        share = (has(sharing, L'r') ? FILE_SHARE_READ : 0)
            | (has(sharing, L'w') ? FILE_SHARE_WRITE : 0)
            | (has(sharing, L'd') ? FILE_SHARE_DELETE : 0);
    }
    const DWORD milliseconds = static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10));

    const HANDLE file = ::CreateFileW(
        argv[1], rights, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    const HANDLE ready = ::CreateFileW(
        argv[5], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready != INVALID_HANDLE_VALUE)
        ::CloseHandle(ready);
    ::Sleep(milliseconds);
    ::CloseHandle(file);
    return 0;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t **argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv)
        return 2;
    const int status = hold(argc, argv);
    ::LocalFree(argv);
    return status;
}
