/*
 * Renders 64-unit shapes into a square transparent image of m_nSize pixels, rounding coordinates
 * through Px and Snap so edges fall on pixel borders; only arcs are antialiased. An outline is a
 * black shape with the fill painted over a copy inset by whole pixels. Each call opens its own
 * QPainter on m_image, so shapes stack in call order.
 */
#include "RasterIconCanvas.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

const QColor c_black(0, 0, 0);

// Radius 1 gets a chamfered polygon instead of addRoundedRect; 0 or less gives a plain rectangle.
QPainterPath RoundedPath(const QRect& rect, int nRadius)
{
    QPainterPath path;
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    if (nRadius <= 0) {
        path.addRect(QRectF(rect));
    } else if (nRadius == 1) {
        // One corner pixel cut away; the cut stays clear of the next pixels' centres.
        const double c = 1.2;
        path.addPolygon(QPolygonF({{x + c, y}, {x + w - c, y}, {x + w, y + c}, {x + w, y + h - c},
                                   {x + w - c, y + h}, {x + c, y + h}, {x, y + h - c}, {x, y + c}}));
        path.closeSubpath();
    } else {
        path.addRoundedRect(QRectF(rect), nRadius, nRadius);
    }
    return path;
}

} // namespace

CRasterIconCanvas::CRasterIconCanvas(int nSize)
    : m_nSize(nSize), m_image(nSize, nSize, QImage::Format_ARGB32)
{
    m_image.fill(Qt::transparent);
}

// At 24 pixels, 5 units is 5 * 24 / 64 = 1.875, rounded to 2.
int CRasterIconCanvas::Px(double dUnits) const
{
    return static_cast<int>(std::lround(dUnits * m_nSize / 64.0));
}

QRect CRasterIconCanvas::Snap(const QRectF& rect) const
{
    // QRect's right and bottom are inclusive, hence the minus 1: at 32 pixels QRectF(16, 12, 28,
    // 50) becomes left 8, top 6, right 21, bottom 30, which is 14 x 25 pixels.
    return QRect(QPoint(Px(rect.left()), Px(rect.top())), QPoint(Px(rect.right()) - 1, Px(rect.bottom()) - 1));
}

// The tile holds 2 x 2 cells with the even colour top left and bottom right; moving it to origin
// puts an even cell at the shape's inner corner.
QBrush CRasterIconCanvas::Brush(const SIconFill& fill, const QPoint& origin) const
{
    if (!fill.bChequer)
        return QBrush(QColor::fromRgba(fill.rgbEven));
    const int c = Cell();
    QImage tile(2 * c, 2 * c, QImage::Format_ARGB32);
    tile.fill(QColor::fromRgba(fill.rgbOdd));
    QPainter painter(&tile);
    painter.fillRect(0, 0, c, c, QColor::fromRgba(fill.rgbEven));
    painter.fillRect(c, c, c, c, QColor::fromRgba(fill.rgbEven));
    painter.end();
    QBrush brush(tile);
    brush.setTransform(QTransform::fromTranslate(origin.x(), origin.y()));
    return brush;
}

void CRasterIconCanvas::Rect(const QRectF& rect, const SIconFill& fill, bool bOutline, double dRadius)
{
    QPainter painter(&m_image);
    painter.setPen(Qt::NoPen);
    QRect r = Snap(rect);
    // A nonzero radius never snaps to square: at 16 pixels radius 5 is 1.25, rounded to 1.
    int nRadius = dRadius > 0 ? qMax(1, Px(dRadius)) : 0;
    if (bOutline) {
        painter.setBrush(c_black);
        painter.drawPath(RoundedPath(r, nRadius));
        const int lw = LineWidth();
        // Shrinking every side and the radius by the line width leaves a black ring lw pixels
        // thick.
        r.adjust(lw, lw, -lw, -lw);
        nRadius = qMax(0, nRadius - lw);
    }
    painter.setBrush(Brush(fill, r.topLeft()));
    painter.drawPath(RoundedPath(r, nRadius));
}

void CRasterIconCanvas::Polygon(const QList<QPointF>& points, const SIconFill& fill)
{
    QList<QPointF> outer;
    for (const QPointF& point : points)
        outer.push_back(QPointF(Px(point.x()), Px(point.y())));
    const QList<QPointF> inner = InsetPolygon(outer, LineWidth());
    QPainter painter(&m_image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c_black);
    painter.drawPolygon(QPolygonF(outer));
    painter.setBrush(Brush(fill, QPoint(qRound(inner.first().x()), qRound(inner.first().y()))));
    painter.drawPolygon(QPolygonF(inner));
}

void CRasterIconCanvas::Arc(const QPointF& centre, double dRadius, double dStartDeg, double dSpanDeg)
{
    QPainter painter(&m_image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is 3 units wide but at least 1 pixel; FlatCap keeps the stroke from running past the
    // span.
    QPen pen(c_black, qMax(1, Px(3)));
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    const double dScale = m_nSize / 64.0;
    const QPointF c = centre * dScale;
    const double r = dRadius * dScale;
    painter.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), qRound(dStartDeg * 16), qRound(dSpanDeg * 16));
}

void CRasterIconCanvas::Keys(const QRectF& rect, int nColumns, int nRows, QRgb rgb)
{
    const QRect r = Snap(rect);
    // Keys are floor-divided and the leftover pixels split to centre the grid: at 32 pixels the
    // handset's key rect snaps to 9 x 9 at (11, 20), the gap is 2, so each key is 1 pixel and the
    // first sits at (12, 21).
    const int nGap = Cell();
    const int w = qMax(1, (r.width() - (nColumns - 1) * nGap) / nColumns);
    const int h = qMax(1, (r.height() - (nRows - 1) * nGap) / nRows);
    const int x0 = r.left() + (r.width() - (nColumns * w + (nColumns - 1) * nGap)) / 2;
    const int y0 = r.top() + (r.height() - (nRows * h + (nRows - 1) * nGap)) / 2;
    QPainter painter(&m_image);
    for (int row = 0; row < nRows; ++row)
        for (int column = 0; column < nColumns; ++column)
            painter.fillRect(x0 + column * (w + nGap), y0 + row * (h + nGap), w, h, QColor::fromRgba(rgb));
}

void CRasterIconCanvas::TextLines(const QRectF& rect, const QList<double>& widths, double dShortUntil, double dShortRight)
{
    const QRect r = Snap(rect);
    // Line height is m_nSize / 24, at least 1 (2 at 64); lines step by height plus one cell until
    // the next would pass the bottom, and widths wraps by index.
    const int h = qMax(1, m_nSize / 24);
    const int nGap = Cell();
    QPainter painter(&m_image);
    int i = 0;
    for (int y = r.top(); y + h <= r.bottom() + 1; y += h + nGap, ++i) {
        int nRight = r.left() + static_cast<int>(std::lround(widths[i % widths.size()] * r.width()));
        if (y < Px(dShortUntil))
            nRight = qMin(nRight, Px(dShortRight));
        painter.fillRect(r.left(), y, nRight - r.left(), h, c_black);
    }
}
