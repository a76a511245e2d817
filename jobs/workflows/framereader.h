#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include "jobs/workflows/molecule.h"

// The frames of a multi-frame XYZ file as xtb writes them: the metadynamics
// trajectory (`xtb.trj`), the optimised snapshots (`xtb_ensemble.xyz`) and
// the relaxed scan (`xtbscan.log`). Each comment line holds the frame's
// energy in Eh (" energy: -13.64 gnorm: 0.05 xtb: 6.5.1 (unknown)").
namespace FrameReader {

struct Frame
{
    int index = 0; // position in the file, from 0
    Molecule molecule;
    std::optional<double> energy; // Eh, absent when the comment names none
};

struct Frames
{
    std::vector<Frame> frames; // the selected whole frames, in file order
    int total = 0;             // whole frames in the file
    // The file ends inside its last frame (a run still writing, or one that
    // was stopped): the whole frames before it are read, and this says so.
    QString note;
    QString error; // why the file, or a frame before its end, cannot be read
};

// Which frames to keep: every `every`-th (the first always), then of those
// at most `atMost` spread evenly from the first to the last (0: all of them).
struct Selection
{
    int every = 1;
    int atMost = 0;
};

// The energy of a comment line: the number after "energy:", or the whole
// line when it is just one number.
std::optional<double> commentEnergy(const QByteArray &comment);

// The frame positions `selection` keeps of `count` frames, ascending.
std::vector<int> select(int count, const Selection &selection);

// Reads the file as a stream: only the kept frames are held, so a
// trajectory of any length costs the memory of its selection. With `atMost`
// the frames are counted first, in a pass of their own.
Frames read(const QString &path, const Selection &selection = {});

// One frame as xtb reads it: the atom count, `comment` (one line), a line per atom.
QString xyzFrame(const Molecule &molecule, const QString &comment);

} // namespace FrameReader
