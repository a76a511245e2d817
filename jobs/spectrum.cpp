/*
 * Reads the vibrational table that xtb prints and turns its modes into a broadened spectrum on an
 * evenly spaced grid. parse splits the lines and keeps only rows between the "$vibrational
 * spectrum" header and the next line starting with $. It puts each mode in real or imaginary by
 * sign and counts rows it cannot read. check validates the broadening settings, and grid and
 * broaden both give empty vectors when check fails. broaden's values line up point by point with
 * grid's, and csv writes them as pairs.
 */
#include "jobs/spectrum.h"

#include <QFile>
#include <QList>

#include <cmath>

namespace Spectrum {

namespace {

// xtb prints translations and rotations as 0.00 or -0.00.
constexpr double zeroWavenumber = 0.005;

} // namespace

Modes parse(const QByteArray &bytes)
{
    Modes modes;
    bool inTable = false;
    for (const QByteArray &raw : bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("$vibrational spectrum")) {
            inTable = true;
            continue;
        }
        if (line.startsWith('$')) {
            inTable = false;
            continue;
        }
        if (!inTable || line.isEmpty() || line.startsWith('#'))
            continue;
        // "7  a  1539.19  133.56192  YES  YES": the symmetry column may be
        // blank, so the numbers are found from the mode number on.
        const QList<QByteArray> words = line.simplified().split(' ');
        Mode mode;
        bool ok = false;
        mode.number = words.value(0).toInt(&ok);
        int next = 1;
        if (ok && words.size() > 1) {
            // Probes the second word: "7 a 1539.19 133.56" fails here, so the label is skipped and
            // the wavenumber is 1539.19. "7 1539.19 133.56" passes, so it reads the same word as
            // the wavenumber.
            words.value(next).toDouble(&ok);
            if (!ok) // a symmetry label
                ++next;
            mode.wavenumber = words.value(next).toDouble(&ok);
        }
        bool intensityOk = false;
        if (ok)
            mode.intensity = words.value(next + 1).toDouble(&intensityOk);
        // A row with no second word keeps ok true but finds no intensity, so it is counted here.
        if (!ok || !intensityOk || !std::isfinite(mode.wavenumber) || !std::isfinite(mode.intensity)) {
            ++modes.skippedLines;
            continue;
        }
        // Translations and rotations are dropped without being counted as skipped; any remaining
        // negative wavenumber is an imaginary mode.
        if (std::abs(mode.wavenumber) < zeroWavenumber)
            continue;
        (mode.wavenumber < 0 ? modes.imaginary : modes.real).push_back(mode);
    }
    return modes;
}

Modes read(const QString &path)
{
    QFile file(path);
    // An unreadable file gives empty mode lists with only the error set.
    if (!file.open(QIODevice::ReadOnly)) {
        Modes modes;
        modes.error = file.errorString();
        return modes;
    }
    return parse(file.readAll());
}

QString check(const Broadening &s)
{
    if (!(s.fwhm > 0) || !std::isfinite(s.fwhm))
        return QStringLiteral("the FWHM must be above 0 cm-1");
    if (!(s.scale > 0) || !std::isfinite(s.scale))
        return QStringLiteral("the scale factor must be above 0");
    if (!(s.step > 0) || !std::isfinite(s.step))
        return QStringLiteral("the step must be above 0 cm-1");
    // from equal to to passes and yields a one-point grid.
    if (!std::isfinite(s.from) || !std::isfinite(s.to) || !(s.to >= s.from))
        return QStringLiteral("the range must run from a lower to a higher wave number");
    // A bound on the work and the memory a typing slip could ask for.
    if ((s.to - s.from) / s.step > 10e6)
        return QStringLiteral("more than 10 million points: choose a larger step");
    return {};
}

std::vector<double> grid(const Broadening &s)
{
    std::vector<double> x;
    if (!check(s).isEmpty())
        return x;
    // The 1e-3 keeps the end point when the division rounds just below a whole number: from 0 to 1
    // by 0.1 gives 11 points, and 400 to 4000 by 1 gives 3601.
    const auto count = static_cast<std::size_t>(std::floor((s.to - s.from) / s.step + 1e-3)) + 1;
    x.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        x.push_back(s.from + double(i) * s.step);
    return x;
}

std::vector<double> broaden(const std::vector<Mode> &modes, const Broadening &s)
{
    const std::vector<double> x = grid(s);
    std::vector<double> y(x.size(), 0.0);
    const std::size_t n = x.size();
    // Each Lorentzian band adds to every grid point with no cut-off, so the cost is modes times
    // points; the scale factor moves only the centres.
    if (s.shape == Shape::Lorentzian) {
        // I/pi * g/((x-x0)^2 + g^2), g the half width: area I.
        const double g = s.fwhm / 2;
        const double g2 = g * g;
        for (const Mode &m : modes) {
            const double x0 = m.wavenumber * s.scale;
            const double a = m.intensity * g / M_PI;
            double *out = y.data();
            const double *at = x.data();
            for (std::size_t i = 0; i < n; ++i) {
                const double d = at[i] - x0;
                out[i] += a / (d * d + g2);
            }
        }
    } else {
        // I/(sigma sqrt(2 pi)) * exp(-(x-x0)^2 / (2 sigma^2)): area I. Beyond
        // ten sigma a band adds less than 1e-21 of its height.
        const double sigma = s.fwhm / (2 * std::sqrt(2 * std::log(2.0)));
        const double c = 1 / (2 * sigma * sigma);
        const double reach = 10 * sigma;
        for (const Mode &m : modes) {
            const double x0 = m.wavenumber * s.scale;
            const double a = m.intensity / (sigma * std::sqrt(2 * M_PI));
            // Grid indices of the band's reach. With from 400, step 1 and x0 450, first is -34,
            // clamped to 0, and last is 134, so indices 0 to 134 are summed. A band whose reach
            // misses the grid is skipped.
            const double first = std::ceil((x0 - reach - s.from) / s.step);
            const double last = std::floor((x0 + reach - s.from) / s.step);
            if (last < 0 || first >= double(n))
                continue;
            const auto begin = static_cast<std::size_t>(std::max(first, 0.0));
            const auto end = static_cast<std::size_t>(std::min(last, double(n) - 1)) + 1;
            for (std::size_t i = begin; i < end; ++i) {
                const double d = x[i] - x0;
                y[i] += a * std::exp(-d * d * c);
            }
        }
    }
    return y;
}

// x and y have the same size because broaden builds its grid from the same settings. Invalid
// settings give just the header line.
QString csv(const std::vector<Mode> &modes, const Broadening &settings)
{
    const std::vector<double> x = grid(settings);
    const std::vector<double> y = broaden(modes, settings);
    QString text = QStringLiteral("wavenumber,intensity\n");
    text.reserve(int(x.size()) * 24);
    for (std::size_t i = 0; i < x.size(); ++i)
        text += QString::number(x[i], 'g', 10) + QLatin1Char(',') + QString::number(y[i], 'g', 8) + QLatin1Char('\n');
    return text;
}

} // namespace Spectrum
