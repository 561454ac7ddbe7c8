#pragma once
// 3x2 affine matrices with row vectors: (x, y) maps to
// (x m11 + y m21 + dx, x m12 + y m22 + dy). `a * b` applies a first, then b.

#include <optional>

#include "xaml/types/primitives.h"

namespace xaml {

struct Matrix {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

    static Matrix identity() { return {}; }
    static Matrix translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Matrix scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

    Point apply(Point p) const { return {p.x * m11 + p.y * m21 + dx, p.x * m12 + p.y * m22 + dy}; }
    double determinant() const { return m11 * m22 - m12 * m21; }
    // None when the determinant is exactly 0.
    std::optional<Matrix> inverse() const;

    friend Matrix operator*(const Matrix& a, const Matrix& b) {
        return {a.m11 * b.m11 + a.m12 * b.m21, a.m11 * b.m12 + a.m12 * b.m22,
                a.m21 * b.m11 + a.m22 * b.m21, a.m21 * b.m12 + a.m22 * b.m22,
                a.dx * b.m11 + a.dy * b.m21 + b.dx, a.dx * b.m12 + a.dy * b.m22 + b.dy};
    }
    bool operator==(const Matrix&) const = default;
};

inline std::optional<Matrix> Matrix::inverse() const {
    const double det = determinant();
    if (det == 0) return std::nullopt;
    const double i11 = m22 / det, i12 = -m12 / det, i21 = -m21 / det, i22 = m11 / det;
    return Matrix{i11, i12, i21, i22, -(dx * i11 + dy * i21), -(dx * i12 + dy * i22)};
}

}  // namespace xaml
