#pragma once

#include <QStringList>

#include <cmath>
#include <vector>

// A structure as the workflows compute with it: element symbols as xtb
// writes them and positions in Ångström, atom i the same in both.
struct Vec3
{
    double x = 0;
    double y = 0;
    double z = 0;
};

inline Vec3 operator+(const Vec3 &a, const Vec3 &b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

inline Vec3 operator-(const Vec3 &a, const Vec3 &b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline Vec3 operator*(double s, const Vec3 &a)
{
    return {s * a.x, s * a.y, s * a.z};
}

inline double dot(const Vec3 &a, const Vec3 &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vec3 cross(const Vec3 &a, const Vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline double norm(const Vec3 &a)
{
    return std::sqrt(dot(a, a));
}

struct Molecule
{
    QStringList symbols;
    std::vector<Vec3> positions;

    int size() const { return symbols.size(); }
};
