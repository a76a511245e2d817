#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// An XYZ file that holds several structures one after another (a conformer
// ensemble, a trajectory): each frame an atom count, a comment line, and
// that many atom lines.
namespace EnsembleSplitter {

struct Scan
{
    int frames = 0;
    QString error; // the first frame that is not one, by number; empty when every frame is whole
    // Lines after a single whole structure that begin no second one
    // ("END", a stray atom line): where they start. The file is that one
    // structure, as xtb reads it.
    QString trailing;
    // The broken frame is the last one and the file ends inside it: a run
    // still writing it, or one that was stopped. The frames before it are whole.
    bool cutOff = false;
};

// Reads the file line by line; stops at the first broken frame.
Scan scan(const QString &path);

// The same reading, handing each whole frame (its lines, line ends kept) to
// `frame` as it is read, so a file of any size is read in one pass; `frame`
// returns false to stop with an error.
Scan readFrames(const QString &path, const std::function<bool(const QByteArray &)> &frame);

// Where the frames of `path` go: for "conf.xyz", the folder "conf_structures" beside it.
QString folderFor(const QString &path);

struct Split
{
    QStringList files; // conf_structures/conf_001.xyz, ... in frame order
    QString error;     // why nothing was written
};

// Writes each frame as it stands (comment line included) into folderFor(path):
// first into a temporary folder beside it, renamed only once every frame is
// written, so a broken frame or a full disk leaves no part of a split behind.
// An existing folder of that name is left alone and reported.
Split split(const QString &path);

} // namespace EnsembleSplitter
