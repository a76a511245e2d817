#pragma once

#include <QString>
#include <QStringView>
#include <QVector>

#include "setup/textdecoder.h"

class QIODevice;

// Reads the element symbols of an XYZ, MOL or PDB file and adds up the
// counted electrons of the neutral molecule, whose parity tells closed from
// open shell. Knows no widgets; failures come back as a message.
namespace StructureReader {

enum class Format { Xyz, Mol, Pdb };

struct ValenceEntry
{
    const char *symbol;
    int electrons;
};

// The 115 elements with a count (no Fr, Ra, Ac), in periodic-table order.
const QVector<ValenceEntry> &valenceTable();

// Counted electrons of a symbol spelled exactly as in the table; 0 for any
// other text.
int valenceElectrons(QStringView symbol);

// The same, matched without regard to letter case (PDB element columns).
int valenceElectronsAnyCase(QStringView symbol);

// From the last "." of the file name on, lower-cased; a dot that only begins
// the name starts no extension, and a name without a dot has none.
QString extensionOf(const QString &path);

struct ElectronCount
{
    bool ok = false;
    qint64 electrons = 0;
    qint64 atoms = 0;
    QString error;
};

// Reads the device from its current position.
ElectronCount countElectrons(QIODevice &device, Format format, const TextEncoding &encoding = TextEncoding::locale());

// Opens the file first, then chooses the reader by its extension.
ElectronCount countElectronsInFile(const QString &path, const TextEncoding &encoding = TextEncoding::locale());

struct Multiplicity
{
    int value = 0; // 1 even electron sum, 2 odd, 0 when the file could not be read
    QString error;
    bool ok() const { return value != 0; }
};

Multiplicity multiplicityOfFile(const QString &path, const TextEncoding &encoding = TextEncoding::locale());

} // namespace StructureReader
