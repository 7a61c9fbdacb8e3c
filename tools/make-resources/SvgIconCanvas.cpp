/*
 * Records each shape as one SVG element string in m_body, in call order, and each chequer fill as
 * a pattern in m_defs; Document wraps both in a 64 x 64 viewBox. Coordinates stay in grid units
 * without rounding. SVG strokes are centred on the path, so outlined shapes are first shrunk by
 * half the stroke width, which keeps the black line inside the edge as on the raster.
 */
#include "SvgIconCanvas.h"

#include <QColor>

#include <cmath>

namespace {

// The 64-pixel raster's outline, chequer cell, text line height and gap, in units.
constexpr double c_dLine = 2;
constexpr double c_dCell = 4;
constexpr double c_dTextHeight = 2;

// Six significant digits with no trailing zeros: 24.5 gives "24.5", 2 gives "2".
QString Num(double d)
{
    return QString::number(d, 'g', 6);
}

QString Colour(QRgb rgb)
{
    // fromRgb sets alpha to 255, so the name is always #rrggbb.
    return QColor::fromRgb(rgb).name(QColor::HexRgb);
}

QString Points(const QList<QPointF>& points)
{
    QStringList list;
    for (const QPointF& point : points)
        list << Num(point.x()) + QLatin1Char(',') + Num(point.y());
    return list.join(QLatin1Char(' '));
}

} // namespace

// Every chequer call adds its own pattern, even for repeated colours; the id counts the defs so
// far, so the first is chequer0. userSpaceOnUse anchors the cells to the SVG origin, not to the
// shape's corner as on the raster.
QString CSvgIconCanvas::Paint(const SIconFill& fill)
{
    if (!fill.bChequer)
        return Colour(fill.rgbEven);
    const QString strId = QStringLiteral("chequer%1").arg(m_defs.size());
    m_defs << QStringLiteral("<pattern id=\"%1\" width=\"%2\" height=\"%2\" patternUnits=\"userSpaceOnUse\">"
                             "<rect width=\"%2\" height=\"%2\" fill=\"%3\"/>"
                             "<rect width=\"%4\" height=\"%4\" fill=\"%5\"/>"
                             "<rect x=\"%4\" y=\"%4\" width=\"%4\" height=\"%4\" fill=\"%5\"/></pattern>")
                  .arg(strId, Num(2 * c_dCell), Colour(fill.rgbOdd), Num(c_dCell), Colour(fill.rgbEven));
    return QStringLiteral("url(#%1)").arg(strId);
}

void CSvgIconCanvas::Rect(const QRectF& rect, const SIconFill& fill, bool bOutline, double dRadius)
{
    // The outline lies inside the edge: the stroke runs half its width in.
    const QRectF r = bOutline ? rect.adjusted(c_dLine / 2, c_dLine / 2, -c_dLine / 2, -c_dLine / 2) : rect;
    // Outlined, QRectF(16, 12, 28, 50) with radius 5 becomes (17, 13, 26, 48) with rx 4.
    const double dR = bOutline ? qMax(0.0, dRadius - c_dLine / 2) : dRadius;
    QString strShape = QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"")
                           .arg(Num(r.x()), Num(r.y()), Num(r.width()), Num(r.height()));
    if (dR > 0)
        strShape += QStringLiteral(" rx=\"%1\"").arg(Num(dR));
    strShape += QStringLiteral(" fill=\"%1\"").arg(Paint(fill));
    if (bOutline)
        strShape += QStringLiteral(" stroke=\"#000000\" stroke-width=\"%1\"").arg(Num(c_dLine));
    m_body << strShape + QStringLiteral("/>");
}

void CSvgIconCanvas::Polygon(const QList<QPointF>& points, const SIconFill& fill)
{
    // The points are inset by half the line so the stroke's outer edge falls on them; miter joins
    // keep the corners sharp.
    m_body << QStringLiteral("<polygon points=\"%1\" fill=\"%2\" stroke=\"#000000\" stroke-width=\"%3\" "
                             "stroke-linejoin=\"miter\"/>")
                  .arg(Points(InsetPolygon(points, c_dLine / 2)), Paint(fill), Num(c_dLine));
}

void CSvgIconCanvas::Arc(const QPointF& centre, double dRadius, double dStartDeg, double dSpanDeg)
{
    // y is subtracted because screen y grows downwards, so positive angles rise, as in QPainter's
    // drawArc.
    auto at = [&](double dDeg) {
        const double dRad = dDeg * M_PI / 180.0;
        return QPointF(centre.x() + dRadius * std::cos(dRad), centre.y() - dRadius * std::sin(dRad));
    };
    // The large-arc flag is set only for spans over 180 degrees: the first arc of pair(21, 26)
    // starts at -26 with span 52, giving flags 0 and 0.
    const QPointF from = at(dStartDeg);
    const QPointF to = at(dStartDeg + dSpanDeg);
    // Counter-clockwise on screen (y down) is the SVG sweep 0.
    m_body << QStringLiteral("<path d=\"M %1 %2 A %3 %3 0 %4 %5 %6 %7\" fill=\"none\" stroke=\"#000000\" "
                             "stroke-width=\"3\"/>")
                  .arg(Num(from.x()), Num(from.y()), Num(dRadius), QString::number(std::abs(dSpanDeg) > 180 ? 1 : 0),
                       QString::number(dSpanDeg > 0 ? 0 : 1), Num(to.x()), Num(to.y()));
}

void CSvgIconCanvas::Keys(const QRectF& rect, int nColumns, int nRows, QRgb rgb)
{
    // Unlike the raster, keys keep fractional sizes and reach rect's edges: 18 units over 3
    // columns with 4-unit gaps gives 3.333.
    const double w = (rect.width() - (nColumns - 1) * c_dCell) / nColumns;
    const double h = (rect.height() - (nRows - 1) * c_dCell) / nRows;
    for (int row = 0; row < nRows; ++row)
        for (int column = 0; column < nColumns; ++column)
            m_body << QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"/>")
                          .arg(Num(rect.x() + column * (w + c_dCell)), Num(rect.y() + row * (h + c_dCell)), Num(w),
                               Num(h), Colour(rgb));
}

void CSvgIconCanvas::TextLines(const QRectF& rect, const QList<double>& widths, double dShortUntil, double dShortRight)
{
    int i = 0;
    // Lines are 2 units high and step by 6 while they fit: rect (16, 10, 32, 48) gives 8 lines at
    // y 10 to 52, so only the first 8 widths are used.
    for (double y = rect.top(); y + c_dTextHeight <= rect.bottom(); y += c_dTextHeight + c_dCell, ++i) {
        // 0.6 of 32 is 19.2, rounded to 19, so the first line ends at 35, left of the 38 limit.
        double dRight = rect.left() + std::round(widths[i % widths.size()] * rect.width());
        if (y < dShortUntil)
            dRight = qMin(dRight, dShortRight);
        m_body << QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#000000\"/>")
                      .arg(Num(rect.left()), Num(y), Num(dRight - rect.left()), Num(c_dTextHeight));
    }
}

QByteArray CSvgIconCanvas::Document() const
{
    QString str = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" "
                                 "viewBox=\"0 0 64 64\">\n");
    if (!m_defs.isEmpty())
        str += QStringLiteral("<defs>") + m_defs.join(QString()) + QStringLiteral("</defs>\n");
    for (const QString& strShape : m_body)
        str += strShape + QLatin1Char('\n');
    str += QStringLiteral("</svg>\n");
    return str.toUtf8();
}
