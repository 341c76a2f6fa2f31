#pragma once

#include <QLineF>
#include <QList>

class QPainter;

// Strokes drawn band by band: the painter is clipped to horizontal bands a few
// device pixels high and each band gets only the strokes that reach it, in
// their order. Qt's raster engine hands every large batch of translucent
// antialiased spans to worker threads; for thin strokes that hand-over costs far
// more than the drawing itself, and a band keeps each batch small. Every pixel
// gets the same strokes in the same order as without bands: the picture is the
// same but for antialiasing where a band cuts a stroke (the raster engine
// rounds the last row of a long line, and a pen of a pixel or less shades the
// end a clip makes, a little differently). With a painter transform that
// rotates or shears, the strokes are drawn in one go.

// As QPainter::drawLines with the painter's pen: each line on its own.
void drawLinesInBands(QPainter& painter, const QList<QLineF>& lines);
