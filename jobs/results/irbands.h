#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The vibrational spectrum xtb writes after a Hessian (`vibspectrum`, in
// Turbomole's format) and its broadening into a curve.
namespace Spectrum {

struct Mode
{
    int number = 0;
    double wavenumber = 0; // cm-1, negative for an imaginary mode
    double intensity = 0;  // km/mol
};

struct Modes
{
    std::vector<Mode> real;      // positive wave numbers, in the file's order
    std::vector<Mode> imaginary; // negative wave numbers: listed, never broadened
    int skippedLines = 0;        // rows that were not a mode
    QString error;               // why the file could not be read
};

// Modes of zero wave number (translations and rotations, printed as 0.00 or
// -0.00) are left out.
Modes parse(const QByteArray &bytes);
Modes read(const QString &path);

enum class Shape { Lorentzian, Gaussian };

struct Broadening
{
    Shape shape = Shape::Lorentzian;
    double fwhm = 20;   // cm-1
    double scale = 1.0; // applied to every wave number
    double from = 400;  // cm-1, first point
    double to = 4000;   // cm-1, last point, included
    double step = 1;    // cm-1
};

// The narrowest band drawn, cm-1: far below any spectrometer's resolution.
inline constexpr double minimumFwhm = 0.001;

// Why these settings cannot make a curve, or empty. Whatever they accept,
// the curve is finite: 0 far from every band.
QString check(const Broadening &settings);

// The wave numbers the curve is drawn at: from, from + step, ... up to and
// including `to` (within a thousandth of a step).
std::vector<double> grid(const Broadening &settings);

// The curve at grid(settings), km/mol per cm-1: each band's area is its
// intensity. Empty when check() objects.
std::vector<double> broaden(const std::vector<Mode> &modes, const Broadening &settings);

// "wavenumber,intensity" and the curve at grid(settings).
QString csv(const std::vector<Mode> &modes, const Broadening &settings);

} // namespace Spectrum
