#pragma once
// Draws icon shapes into an image of one size, every edge on a pixel border.
#include "IconCanvas.h"

#include <QImage>
#include <QRect>

class CRasterIconCanvas : public CIconCanvas {
public:
    explicit CRasterIconCanvas(int nSize);
    const QImage& Image() const { return m_image; }

    void Rect(const QRectF& rect, const SIconFill& fill, bool bOutline, double dRadius) override;
    void Polygon(const QList<QPointF>& points, const SIconFill& fill) override;
    void Arc(const QPointF& centre, double dRadius, double dStartDeg, double dSpanDeg) override;
    void Keys(const QRectF& rect, int nColumns, int nRows, QRgb rgb) override;
    void TextLines(const QRectF& rect, const QList<double>& widths, double dShortUntil, double dShortRight) override;

private:
    int Px(double dUnits) const;
    QRect Snap(const QRectF& rect) const;
    QBrush Brush(const SIconFill& fill, const QPoint& origin) const;
    // Outline width and chequer cell, in pixels: one pixel up to 31 pixels.
    int LineWidth() const { return m_nSize >= 48 ? 2 : 1; }
    int Cell() const { return qMax(1, m_nSize / 16); }

    int m_nSize;
    QImage m_image;
};
