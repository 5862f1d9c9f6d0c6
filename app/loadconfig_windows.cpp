// The program's load configuration, for Windows' loader: only its
// DependentLoadFlags matter here. With LOAD_LIBRARY_SEARCH_SYSTEM32 the
// loader looks for the DLLs tln.exe imports (version.dll, dwmapi.dll,
// uxtheme.dll and others that are not Known DLLs) in the system folder
// only, never beside the program: a DLL of that name left in a Downloads
// folder next to tln.exe is not loaded. Calling SetDefaultDllDirectories at
// start would be too late, since the imports are bound before any of our
// code runs. (Windows 10 1607 and later honour the flags; Wine ignores
// them.)
//
// MinGW-w64's header still calls the field Reserved1, and GNU ld does not
// point the image's load-configuration directory at this structure:
// packaging/windows/set-load-config.py does that after the link.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// Filled in by the compiler (constinit), so that the bytes are in the file
// for the loader to read before the program starts.
extern "C" {
extern const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used;
__attribute__((used)) constinit const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used = [] {
    IMAGE_LOAD_CONFIG_DIRECTORY64 c{};
    c.Size = sizeof c;
    c.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32; // DependentLoadFlags
    return c;
}();
}
