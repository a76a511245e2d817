#pragma once

// Facts about the program and its makers, kept in one place for the window
// title, the menu, the link label and the information dialogs.
namespace AppInfo {

inline constexpr const char *makersWebAddress = "www.norvessa.org";
inline constexpr const char *makersWebUrl = "https://www.norvessa.org";

inline constexpr const char *xtbSolvationDocsUrl = "https://xtb-docs.readthedocs.io/en/latest/gbsa.html";
inline constexpr const char *xtbWallPotentialDocsName = "xtb documentation, Detailed Input: Confining in a cavity";
inline constexpr const char *xtbWallPotentialDocsUrl =
    "https://xtb-docs.readthedocs.io/en/latest/xcontrol.html#confining-in-a-cavity";

} // namespace AppInfo
