/*
 * The drawing calls collect SVG markup in two string lists, one for definitions and one for the
 * body, and Document returns the finished text. Paint is not const, so turning a fill into a paint
 * value may add to that state.
 */
#pragma once
// Writes icon shapes as an SVG document of 64 x 64 units.
#include "IconCanvas.h"

#include <QByteArray>
#include <QStringList>

class CSvgIconCanvas : public CIconCanvas {
public:
    void Rect(const QRectF& rect, const SIconFill& fill, bool bOutline, double dRadius) override;
    void Polygon(const QList<QPointF>& points, const SIconFill& fill) override;
    void Arc(const QPointF& centre, double dRadius, double dStartDeg, double dSpanDeg) override;
    void Keys(const QRectF& rect, int nColumns, int nRows, QRgb rgb) override;
    void TextLines(const QRectF& rect, const QList<double>& widths, double dShortUntil, double dShortRight) override;

    // The whole document.
    QByteArray Document() const;

private:
    QString Paint(const SIconFill& fill);

    QStringList m_defs;
    QStringList m_body;
};
