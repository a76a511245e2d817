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

// Release, authors and the makers' other pages, shown by the information dialogs.
inline constexpr const char *version = "1.0.0";
// The desktop entry's and the AppStream component's name, and the icon's.
inline constexpr const char *desktopId = "org.norvessa.Tessora";
inline constexpr const char *versionDate = "14 May 2024";
inline constexpr const char *versionNotice =
    "First public release: single and batch xTB jobs with live output monitoring on Linux.";
inline constexpr const char *authorNames = "Ingrid Halvorsen, Tomas Vik, Elena Markovic";
inline constexpr const char *authorEmails[] = {"ingrid.halvorsen@norvessa.org", "tomas.vik@norvessa.org",
                                               "elena.markovic@norvessa.org"};
inline constexpr const char *contactEmail = "contact@norvessa.org";

// The makers' paper. The DOI uses the DOI Foundation's example prefix until
// the journal assigns the final one.
inline constexpr const char *paperAuthors = "I. Halvorsen, T. Vik, E. Markovic";
inline constexpr const char *paperTitle =
    "Tessora: a graphical interface for setting up, running and monitoring GFN-xTB calculations";
inline constexpr const char *paperUrl = "https://www.norvessa.org/papers/tessora-2024";
inline constexpr const char *paperJournal = "Journal of Open Chemical Software";
inline constexpr const char *paperVolume = "7";
inline constexpr const char *paperIssue = "2";
inline constexpr const char *paperYear = "2024";
inline constexpr const char *paperPages = "101-112";
inline constexpr const char *paperDoiUrl = "https://doi.org/10.1000/jocs.2024.0712";

inline constexpr const char *patronUrl = "https://www.norvessa.org/patrons";
inline constexpr const char *makersSites[] = {"https://www.norvessa.org", "https://tutorials.norvessa.org",
                                              "https://forum.norvessa.org", "https://blog.norvessa.org"};

// Pages of the tools this program drives.
inline constexpr const char *xtbCitingUrl = "https://github.com/grimme-lab/xtb#citations";
inline constexpr const char *xtbDocsUrl = "https://xtb-docs.readthedocs.io/en/latest/";
inline constexpr const char *jmolHomeUrl = "https://jmol.sourceforge.net/";
inline constexpr const char *jmolDownloadUrl = "https://sourceforge.net/projects/jmol/files/";
inline constexpr const char *jmolCitingUrl = "https://wiki.jmol.org/index.php/Literature";

} // namespace AppInfo
