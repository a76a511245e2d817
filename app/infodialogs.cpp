/*
 * Builds the HTML bodies of three read-only information dialogs and lays each into a scrolling
 * rich-text label. Small helpers wrap fragments in paragraph, bold and link markup. Shared blocks
 * (the citation, the note on further papers, the patron invitation and the site list) are reused
 * by the three page builders, so editing one changes every page that includes it. Each constructor
 * passes a title, a fixed size and its page to buildTextDialog. No state is kept, and the HTML is
 * rebuilt on every construction.
 */
#include "app/infodialogs.h"

#include <QLabel>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

#include "app/appinfo.h"
#include "tools/settingsstore.h"

namespace {

QString latin(const char *text)
{
    // The constants are read as Latin-1, so each byte becomes the code point of the same value; a
    // constant stored as UTF-8 with non-ASCII characters would show as several wrong characters.
    return QString::fromLatin1(text);
}

// One paragraph in the given point size; Qt's rich text reads weight 600 as bold.
QString para(int points, bool bold, const QString &html)
{
    // The chained arg calls fill the lowest remaining placeholder: %1 with the size, %2 with the
    // weight or nothing, %3 with the body. The body is not escaped, so callers pass markup. For
    // example, para(12, true, "X") yields style "font-size:12pt; font-weight:600;" around X.
    return QStringLiteral("<p style=\"font-size:%1pt;%2\">%3</p>")
        .arg(points)
        .arg(bold ? QStringLiteral(" font-weight:600;") : QString())
        .arg(html);
}

QString bold(const QString &html)
{
    // No escaping here: the argument is already markup, such as a link or plain literal text.
    return QStringLiteral("<b>") + html + QStringLiteral("</b>");
}

QString link(const QString &url, const QString &text)
{
    // Both parts are HTML-escaped, so the visible text cannot carry markup. An ampersand in a URL
    // becomes &amp;, which the rich-text reader decodes back. The two-argument arg fills %1 and %2
    // in one pass, so a percent sequence inside the URL is not substituted again.
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), text.toHtmlEscaped());
}

QString link(const char *url)
{
    // The one-argument form uses the address itself as the visible text.
    return link(latin(url), latin(url));
}

QString mailLink(const char *address)
{
    // Only the href gets the mailto: prefix; the reader sees the bare address.
    return link(QStringLiteral("mailto:") + latin(address), latin(address));
}

QString makersLink()
{
    return link(latin(AppInfo::makersWebUrl), latin(AppInfo::makersWebAddress));
}

QString citation()
{
    // The order is fixed: authors, the title linked to the paper, the journal in italics, then
    // volume, issue, year and pages. The DOI link goes on its own line. Every page that asks for
    // citing reuses this block.
    return latin(AppInfo::paperAuthors) + QStringLiteral(", ") +
           link(latin(AppInfo::paperUrl), latin(AppInfo::paperTitle)) + QStringLiteral(", <i>") +
           latin(AppInfo::paperJournal) + QStringLiteral("</i>, Vol. ") + latin(AppInfo::paperVolume) +
           QStringLiteral(", Issue ") + latin(AppInfo::paperIssue) + QStringLiteral(", ") + latin(AppInfo::paperYear) +
           QStringLiteral(", pp. ") + latin(AppInfo::paperPages) + QStringLiteral(".<br/>DOI: ") +
           link(AppInfo::paperDoiUrl);
}

QString forthcomingPapers()
{
    return QStringLiteral("Two further papers on Tessora are in preparation; they will be announced on ") +
           makersLink() + QStringLiteral(".");
}

QString patronInvitation()
{
    return QStringLiteral("Help us keep Tessora free: become a patron of the project at ") + link(AppInfo::patronUrl);
}

QString makersSites()
{
    QStringList links;
    // Each entry of AppInfo::makersSites becomes one link on its own line. An empty array would
    // leave only the heading sentence.
    for (const char *site : AppInfo::makersSites)
        links << link(site);
    return QStringLiteral("Feel free to visit the following websites as well:<br/>") +
           links.join(QStringLiteral("<br/>"));
}

QString instructionsHtml()
{
    const QString steps =
        QStringLiteral("In general, there are three simple steps to follow to perform calculations:<br/>"
                       "- Load the structure.<br/>"
                       "- Define the task and the calculation parameters on the settings tabs.<br/>"
                       "- Press Load settings, then press RUN JOB.<br/><br/>"
                       "No command prompt is needed: everything is done with a few mouse clicks.");

    // Each entry is one bold heading plus its body in a single string, and the list order is the
    // order on the page. The settings file name comes from SettingsStore, so the text names the
    // same file the program writes. Menu arrows are written as &gt; because the label parses this
    // text as markup.
    const QStringList sections = {
        bold(QStringLiteral("Step 0: Define the xtb's and Jmol's paths, and copy “param_gfn0-xtb.txt” file")) +
            QStringLiteral("<br/>Choose the folder that holds the xtb executable through File &gt; Define xtb path "
                           "(with Debian's xtb package this is /usr/bin). Tessora stores the choice in the settings "
                           "file \"") +
            latin(SettingsStore::fileName) +
            QStringLiteral("\" in the folder it was started from and reads it again on every start."),
        bold(QStringLiteral("Important notice regarding visualization")) +
            QStringLiteral("<br/>Tessora shows structures in the Jmol viewer, which needs a Java runtime.<br/>1. ") +
            bold(QStringLiteral("Download Jmol")) + QStringLiteral(": get it from ") +
            link(latin(AppInfo::jmolHomeUrl), QStringLiteral("Jmol's official website")) +
            QStringLiteral(" or directly through ") +
            link(latin(AppInfo::jmolDownloadUrl), QStringLiteral("this link")) +
            QStringLiteral(" (on Debian, the jmol package installs /usr/share/jmol/Jmol.jar).<br/>2. ") +
            bold(QStringLiteral("Configure Jmol in Tessora")) +
            QStringLiteral(
                ": choose File &gt; Define Jmol path and select \"Jmol.jar\". Tessora stores the choice in \"") +
            latin(SettingsStore::fileName) + QStringLiteral("\".<br/>3. ") +
            bold(QStringLiteral("Path Considerations for Molecular Structures")) +
            QStringLiteral(": Jmol loads a structure only if its path contains no blanks, so keep your structures in "
                           "folders whose names have no spaces.<br/>Note: antivirus software may prevent Jmol from "
                           "opening; if the viewer does not appear, check its settings."),
        bold(QStringLiteral("Important notice regarding GFN0-xTB calculations")) +
            QStringLiteral("<br/>GFN0-xTB needs the parameter file \"param_gfn0-xtb.txt\" beside the xtb executable. "
                           "Copy it from the \"share\\xtb\\\" folder of your xtb installation into the folder of the "
                           "xtb executable, for example from \"D:\\xtb661\\share\\xtb\\\" to \"D:\\xtb661\\bin\\\". "
                           "With Debian's xtb package the file is in /usr/share/xtb/."),
        bold(QStringLiteral("Step 1: Load Your Molecule(s)")) +
            QStringLiteral("<br/>Press Load structure at the upper left and choose one or more XYZ, MOL or PDB files. "
                           "They appear in the list of loaded structures; click a structure to select it for the "
                           "set-up."),
        bold(QStringLiteral("Step 2: Setting Up Your Calculation")) +
            QStringLiteral("<br/>The settings tabs enable and disable options according to your earlier choices, so "
                           "that options that do not fit together cannot be combined. For example, a single-point "
                           "task leaves the optimization settings disabled."),
        bold(QStringLiteral("Step 3: Naming the Job")) +
            QStringLiteral("<br/>Every job needs its own name. Its output goes to a new folder of that name beside "
                           "the structure; if that folder exists already, a warning asks whether to go on. Keep the "
                           "structure selected meanwhile."),
        bold(QStringLiteral("Step 4: Loading the Settings and Running the Calculation")) +
            QStringLiteral("<br/>Load settings generates the command; the input-file text appears in the Input file "
                           "editor. RUN JOB then starts the job. The structure must be selected."),
        bold(QStringLiteral("Step 5: Manual Setup of the Input File")) +
            QStringLiteral("<br/>After loading the settings you may edit the input text by hand. ") +
            bold(QStringLiteral("Important")) +
            QStringLiteral(": do not press Load settings again after such edits, since that restores the generated "
                           "text; press RUN JOB directly."),
        bold(QStringLiteral("Step 6: Monitor the Progress of the Calculation")) +
            QStringLiteral("<br/>The job's name is added to the list of running jobs. Click it to see the job's "
                           "output, refreshed every second. Fast jobs leave the list quickly."),
    };

    // The page runs top to bottom with 12-point bold headings and 10-point bodies. The citation
    // block is set at 11 points, a step above the body text.
    QString html;
    html += para(12, true, QStringLiteral("GUI for the xTB Program by ") + makersLink());
    html += para(12, true, QStringLiteral("Short Instructions for Using Tessora"));
    html += para(10, false, steps);
    html += para(12, true, QStringLiteral("Somewhat More Detailed Instructions"));
    // Each section becomes its own paragraph, so the sections are separated by paragraph spacing
    // rather than line breaks.
    for (const QString &section : sections)
        html += para(10, false, section);
    html += para(11, false,
                 QStringLiteral("If Tessora helps your work, please cite our paper: citations are the best way to "
                                "support the project."));
    html += para(11, false, citation());
    html += para(10, true, forthcomingPapers());
    html += para(12, true, patronInvitation());
    html += para(10, false, makersSites());
    return html;
}

QString citationsHtml()
{
    QString html;
    html += para(10, true, QStringLiteral("GUI for the xTB program by ") + makersLink());
    html += para(10, true, QStringLiteral("Instructions for Citations"));
    // The one-argument link overload is used, so the citing address is shown as its own text.
    html += para(10, false,
                 QStringLiteral("If you use xTB, please consult the web site of the xtb developers on how to cite "
                                "the xTB programs, methods and tools: ") +
                     link(AppInfo::xtbCitingUrl));
    html += para(10, false,
                 QStringLiteral("If you are visualizing molecular structures with this GUI, be sure to consult ") +
                     link(latin(AppInfo::jmolCitingUrl), QStringLiteral("the following page")) +
                     QStringLiteral(" to learn how to properly cite Jmol."));
    // The citations page ends with the same shared blocks as the instructions page, in the same
    // order, so both stay consistent when a block changes.
    html += para(10, false, QStringLiteral("If you use Tessora to run xTB calculations, please cite our paper:"));
    html += para(11, false, citation());
    html += para(10, true, forthcomingPapers());
    html += para(12, true, patronInvitation());
    html += para(10, false, makersSites());
    return html;
}

QString aboutHtml()
{
    // One mail link per author address, later joined with " | " on a single line.
    QStringList emails;
    for (const char *address : AppInfo::authorEmails)
        emails << mailLink(address);

    // Rule 4 embeds the full citation inline, so the about page carries the same reference as the
    // other two pages.
    const QString rules =
        QStringLiteral("Welcome to the Tessora program.<br/>"
                       "This application allows you to easily set up, run, and monitor calculations with the xTB "
                       "program.<br/><br/>") +
        bold(QStringLiteral("Important:")) +
        QStringLiteral(" By using this program, you agree to the following rules:<br/>1. Tessora is ") +
        bold(QStringLiteral("free")) + QStringLiteral(" for ") + bold(QStringLiteral("academic")) +
        QStringLiteral(", ") + bold(QStringLiteral("non-commercial")) +
        QStringLiteral(" research and teaching, provided that rules 3 and 4 are respected.<br/>"
                       "2. Commercial users are asked to support the project financially or in kind; Tessora is "
                       "developed by volunteers. Please write to ") +
        mailLink(AppInfo::contactEmail) +
        QStringLiteral(".<br/>3. Citing the papers on xtb and its methods is mandatory; see the ") +
        link(latin(AppInfo::xtbCitingUrl), QStringLiteral("pages of the xtb developers")) +
        QStringLiteral(" and the ") + link(latin(AppInfo::xtbDocsUrl), QStringLiteral("xtb documentation")) +
        QStringLiteral(". When you use the Jmol viewer, citing Jmol is mandatory as well; see the ") +
        link(latin(AppInfo::jmolCitingUrl), QStringLiteral("following page")) +
        QStringLiteral(".<br/>4. Citing our paper is mandatory:<br/>") + citation() +
        QStringLiteral("<br/>Tutorials will be announced on our web site, ") + makersLink() + QStringLiteral(".");

    // Version, date, notice and authors come from AppInfo constants, so the page changes only when
    // those constants do.
    const QString versionInfo =
        bold(QStringLiteral("Version info:")) + QStringLiteral("<br/>Version: ") + latin(AppInfo::version) +
        QStringLiteral("<br/>Version date: ") + latin(AppInfo::versionDate) + QStringLiteral("<br/>Version notice: ") +
        latin(AppInfo::versionNotice) + QStringLiteral("<br/>Authors: ") + latin(AppInfo::authorNames) +
        QStringLiteral("<br/>Emails: ") + emails.join(QStringLiteral(" | "));

    QString html;
    html += para(11, true, QStringLiteral("GUI by ") + makersLink() + QStringLiteral(" for the xTB program"));
    html += para(10, false, rules);
    html += para(10, false, versionInfo);
    html += para(10, true, patronInvitation());
    html += para(10, false, makersSites());
    return html;
}

// Ownership runs through Qt parents. The layout belongs to the dialog, the scroll area is its
// child, and the contents widget, created without a parent, is reparented when setWidget takes it.
// Everything is therefore deleted with the dialog.
void buildTextDialog(QDialog *dialog, const QString &title, int width, int height, const QString &html)
{
    dialog->setWindowTitle(title);
    // The window is placed at screen position 100,100 with the requested size, for example 1000 by
    // 800 for the instructions.
    dialog->setGeometry(100, 100, width, height);

    auto *layout = new QVBoxLayout(dialog);
    auto *scrollArea = new QScrollArea(dialog);
    // A resizable scroll widget makes the label as wide as the viewport, so word wrap follows the
    // window width, and only vertical scrolling appears for long pages.
    scrollArea->setWidgetResizable(true);
    layout->addWidget(scrollArea);

    auto *contents = new QWidget;
    auto *contentsLayout = new QVBoxLayout(contents);
    auto *label = new QLabel(contents);
    // Rich text is forced rather than guessed from the content, so every page is always parsed as
    // markup.
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Clicks open the target in the desktop's handler for that scheme, web or mail, instead of
    // only emitting linkActivated.
    label->setOpenExternalLinks(true);
    contentsLayout->addWidget(label);
    scrollArea->setWidget(contents);
}

} // namespace

InstructionsDialog::InstructionsDialog()
{
    // The dialog is built without a parent; the caller decides its lifetime.
    buildTextDialog(this, QStringLiteral("Instructions for using Tessora"), 1000, 800, instructionsHtml());
}

CitationsDialog::CitationsDialog()
{
    // This page is wider and shorter than the others because its text is a few long paragraphs.
    buildTextDialog(this, QStringLiteral("Instructions for citations"), 1200, 500, citationsHtml());
}

NorvessaOnlineDialog::NorvessaOnlineDialog()
{
    // This is the widest of the three pages, sized for the long rules paragraph and the version
    // lines.
    buildTextDialog(this, QStringLiteral("About Norvessa Tessora"), 1400, 800, aboutHtml());
}
