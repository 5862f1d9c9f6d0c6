#pragma once
// The program's name and version, shown as the title of its message boxes and
// reported to the desktop.

namespace tln {

inline constexpr char AppName[] = "TLN";
inline constexpr char AppVersion[] = "1.00";

} // namespace tln
