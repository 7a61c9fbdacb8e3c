#pragma once
// Where the agent's larger pictures are drawn. The shapes are given on a grid
// of 64 x 64 units; a raster canvas snaps them to whole pixels of its size so
// the edges stay sharp at every size, an SVG canvas writes them as they are.
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QRgb>

// A solid colour, or a chequer of two colours (the first where the cell's
// column and row add up to an even number).
struct SIconFill {
    QRgb rgbEven = 0;
    QRgb rgbOdd = 0;
    bool bChequer = false;
    static SIconFill Solid(QRgb rgb) { return {rgb, rgb, false}; }
    static SIconFill Chequer(QRgb rgbEven, QRgb rgbOdd) { return {rgbEven, rgbOdd, true}; }
};

class CIconCanvas {
public:
    virtual ~CIconCanvas() = default;
    // A rectangle with rounded corners (radius in units, 0 for square ones),
    // with a black outline inside its edge when bOutline.
    virtual void Rect(const QRectF& rect, const SIconFill& fill, bool bOutline, double dRadius = 0) = 0;
    // A polygon with a black outline inside its edge.
    virtual void Polygon(const QList<QPointF>& points, const SIconFill& fill) = 0;
    // A black arc around centre, radius in units, angles in degrees counter-
    // clockwise from three o'clock.
    virtual void Arc(const QPointF& centre, double dRadius, double dStartDeg, double dSpanDeg) = 0;
    // nColumns x nRows equal keys spread evenly over rect.
    virtual void Keys(const QRectF& rect, int nColumns, int nRows, QRgb rgb) = 0;
    // Black lines of text filling rect from its top, each as long as the
    // next fraction of rect's width says (the fractions repeat); lines that
    // start above dShortUntil end at dShortRight.
    virtual void TextLines(const QRectF& rect, const QList<double>& widths, double dShortUntil, double dShortRight) = 0;
};

// The polygon moved inwards by dDistance on every edge (a convex polygon).
QList<QPointF> InsetPolygon(const QList<QPointF>& points, double dDistance);
