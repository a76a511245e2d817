#include "jobs/results/irbands.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "tools/regularfile.h"

namespace Spectrum {

namespace {

// xtb prints translations and rotations as 0.00 or -0.00.
constexpr double zeroWavenumber = 0.005;

} // namespace

Modes parse(const QByteArray &bytes)
{
    Modes modes;
    bool inTable = false;
    const char *const data = bytes.constData();
    const int size = bytes.size();
    int from = 0;
    while (from < size) {
        int end = bytes.indexOf('\n', from);
        if (end < 0)
            end = size;
        const char *p = data + from;
        const char *const stop = data + end;
        from = end + 1;
        while (p < stop && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (p == stop || *p == '#')
            continue;
        if (*p == '$') {
            inTable = std::string_view(p, std::size_t(stop - p)).substr(0, 21) == "$vibrational spectrum";
            continue;
        }
        if (!inTable)
            continue;
        // "7  a  1539.19  133.56192  YES  YES": the symmetry column may be
        // blank, so the numbers are taken from the words after the mode number.
        std::string_view words[4];
        int count = 0;
        while (p < stop && count < 4) {
            const char *word = p;
            while (p < stop && !std::isspace(static_cast<unsigned char>(*p)))
                ++p;
            words[count++] = std::string_view(word, std::size_t(p - word));
            while (p < stop && std::isspace(static_cast<unsigned char>(*p)))
                ++p;
        }
        // from_chars: the C locale's numbers whatever the user's locale.
        auto number = [](std::string_view word, auto &value) {
            const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
            return error == std::errc() && end == word.data() + word.size();
        };
        Mode mode;
        int next = 1;
        if (count >= 3 && !number(words[1], mode.wavenumber))
            next = 2; // a symmetry label
        const bool ok = count >= next + 2 && number(words[0], mode.number) && number(words[next], mode.wavenumber) &&
                        number(words[next + 1], mode.intensity) && std::isfinite(mode.wavenumber) &&
                        std::isfinite(mode.intensity);
        if (!ok) {
            ++modes.skippedLines;
            continue;
        }
        if (std::abs(mode.wavenumber) < zeroWavenumber)
            continue;
        (mode.wavenumber < 0 ? modes.imaginary : modes.real).push_back(mode);
    }
    return modes;
}

Modes read(const QString &path)
{
    QFile file(path);
    if (const QString why = RegularFile::open(file); !why.isEmpty()) {
        Modes modes;
        modes.error = why;
        return modes;
    }
    return parse(file.readAll());
}

QString check(const Broadening &s)
{
    if (!(s.fwhm > 0) || !std::isfinite(s.fwhm))
        return QStringLiteral("the FWHM must be above 0 cm-1");
    // Narrower, a band's height (about its intensity over its width) could
    // pass the largest number a double holds.
    if (s.fwhm < minimumFwhm)
        return QStringLiteral("the FWHM must be at least %1 cm-1").arg(minimumFwhm);
    if (!(s.scale > 0) || !std::isfinite(s.scale))
        return QStringLiteral("the scale factor must be above 0");
    if (!(s.step > 0) || !std::isfinite(s.step))
        return QStringLiteral("the step must be above 0 cm-1");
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
    if (s.shape == Shape::Lorentzian) {
        // I/pi * g/((x-x0)^2 + g^2), g the half width: area I.
        const double g = s.fwhm / 2;
        const double g2 = g * g;
        // One band, as (I/pi) / (g (1 + t^2)) with t = (x-x0)/g: 0 far away,
        // never more than I/(pi g), whatever the distance and the width.
        const auto band = [g](double distance, double intensity) {
            const double t = distance / g;
            return intensity / M_PI / (g * (1 + t * t));
        };
        // Four bands over one division: a/A + b/B + c/C + d/D as one
        // fraction. The division is what the loop waits for. The fraction
        // is exact while the products of four denominators, and of three
        // with a numerator, stay within a double's normal range: the group's
        // farthest distance and largest height tell that before the loop.
        // Beyond it (a grid far from the bands, very wide bands) the group
        // takes its bands one at a time.
        double *out = y.data();
        const double *at = x.data();
        const double lowest = n > 0 ? at[0] : 0, highest = n > 0 ? at[n - 1] : 0;
        static const double qLimit = std::pow(std::numeric_limits<double>::max() / 64, 0.25);
        static const double qFloor = std::pow(std::numeric_limits<double>::min() * 64, 0.25);
        std::size_t first = 0;
        for (; first + 4 <= modes.size(); first += 4) {
            const double x1 = modes[first].wavenumber * s.scale, x2 = modes[first + 1].wavenumber * s.scale;
            const double x3 = modes[first + 2].wavenumber * s.scale, x4 = modes[first + 3].wavenumber * s.scale;
            const double a1 = modes[first].intensity * g / M_PI, a2 = modes[first + 1].intensity * g / M_PI;
            const double a3 = modes[first + 2].intensity * g / M_PI, a4 = modes[first + 3].intensity * g / M_PI;
            double farthest = 0, tallest = 0;
            for (const double x0 : {x1, x2, x3, x4})
                farthest = std::max({farthest, std::abs(lowest - x0), std::abs(highest - x0)});
            for (const double a : {a1, a2, a3, a4})
                tallest = std::max(tallest, std::abs(a));
            const double qMax = farthest * farthest + g2;
            const bool exact = qMax <= qLimit && g2 >= qFloor &&
                               tallest <= std::numeric_limits<double>::max() / 64 / (qMax * qMax * qMax);
            if (!exact) {
                for (std::size_t i = 0; i < n; ++i)
                    out[i] += band(at[i] - x1, modes[first].intensity) + band(at[i] - x2, modes[first + 1].intensity) +
                              band(at[i] - x3, modes[first + 2].intensity) +
                              band(at[i] - x4, modes[first + 3].intensity);
                continue;
            }
            for (std::size_t i = 0; i < n; ++i) {
                const double d1 = at[i] - x1, d2 = at[i] - x2, d3 = at[i] - x3, d4 = at[i] - x4;
                const double q1 = d1 * d1 + g2, q2 = d2 * d2 + g2, q3 = d3 * d3 + g2, q4 = d4 * d4 + g2;
                const double p12 = q1 * q2, p34 = q3 * q4;
                out[i] += ((a1 * q2 + a2 * q1) * p34 + (a3 * q4 + a4 * q3) * p12) / (p12 * p34);
            }
        }
        for (const Mode &m : std::vector<Mode>(modes.begin() + long(first), modes.end())) {
            const double x0 = m.wavenumber * s.scale;
            for (std::size_t i = 0; i < n; ++i)
                out[i] += band(at[i] - x0, m.intensity);
        }
    } else {
        // I/(sigma sqrt(2 pi)) * exp(-(x-x0)^2 / (2 sigma^2)): area I. Beyond
        // ten sigma a band adds less than 1e-21 of its height.
        const double sigma = s.fwhm / (2 * std::sqrt(2 * std::log(2.0)));
        const double reach = 10 * sigma;
        for (const Mode &m : modes) {
            const double x0 = m.wavenumber * s.scale;
            const double a = m.intensity / (sigma * std::sqrt(2 * M_PI));
            // Beyond a double's range (a band or a reach of ~1e308) these are
            // infinite or no number: the band is then out of reach, or the
            // whole grid is searched.
            const double first = std::ceil((x0 - reach - s.from) / s.step);
            const double last = std::floor((x0 + reach - s.from) / s.step);
            if (last < 0 || first >= double(n))
                continue;
            const std::size_t begin = first > 0 ? static_cast<std::size_t>(first) : 0;
            const std::size_t end = last < double(n) - 1 ? static_cast<std::size_t>(last) + 1 : n;
            for (std::size_t i = begin; i < end; ++i) {
                // In widths, not squared distances: 0 however far, never an infinity times 0.
                const double t = (x[i] - x0) / sigma;
                y[i] += a * std::exp(-0.5 * t * t);
            }
        }
    }
    return y;
}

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
