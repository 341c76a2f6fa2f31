#pragma once

#include <QBrush>
#include <QColor>
#include <QPen>

// The pen of every line of the map window's plots: solid, square caps, bevel joins.
inline QPen plotPen(const QColor& color, qreal width)
{
    return QPen(QBrush(color), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}
