/*
 * Shifts each polygon edge inward by a fixed distance and rebuilds every vertex where the shifted
 * neighbouring edges cross; both canvases use it to keep outlines inside a shape.
 */
#include "IconCanvas.h"

#include <cmath>

QList<QPointF> InsetPolygon(const QList<QPointF>& points, double dDistance)
{
    const qsizetype n = points.size();
    if (n < 3)
        return points;
    double dArea = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF& a = points[i];
        const QPointF& b = points[(i + 1) % n];
        dArea += a.x() * b.y() - b.x() * a.y();
    }
    // The sign of the shoelace sum gives the winding and so which normal points inward: for (0,0),
    // (10,0), (10,10), (0,10) the sum is 200, and the first edge's normal is (0, 1).
    const double dSide = dArea > 0 ? 1 : -1;
    // Each edge as a point on its moved line and its direction.
    QList<std::pair<QPointF, QPointF>> lines;
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF a = points[i];
        const QPointF d = points[(i + 1) % n] - a;
        const double dLength = std::hypot(d.x(), d.y());
        const QPointF inward = QPointF(-d.y(), d.x()) * (dSide / dLength);
        lines.push_back({a + inward * dDistance, d});
    }
    QList<QPointF> result;
    for (qsizetype i = 0; i < n; ++i) {
        const auto& [p, r] = lines[(i + n - 1) % n];
        const auto& [q, s] = lines[i];
        const double dCross = r.x() * s.y() - r.y() * s.x();
        // Parallel neighbouring edges never cross, so the shifted start of the current edge is
        // used as the vertex.
        if (std::abs(dCross) < 1e-9) {
            result.push_back(q);
            continue;
        }
        const QPointF qp = q - p;
        const double t = (qp.x() * s.y() - qp.y() * s.x()) / dCross;
        result.push_back(p + r * t);
    }
    return result;
}
