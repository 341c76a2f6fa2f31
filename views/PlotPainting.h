#pragma once

#include <functional>

class QImage;
class QPainter;

// How a map window's plot pictures are painted: into an image, by a thread of
// Qt's global thread pool reserved for the purpose, while the calling thread
// waits for it.
//
// Qt's raster painter, asked from a thread outside that pool, hands every
// fill of more than a few dozen spans to the pool's threads and waits for
// them; a spiky surface is thousands of tall, thin fills, and the hand-overs
// then cost far more than the drawing itself. Painted by one of the pool's
// own threads, each fill stays on that thread. The picture is the same
// either way. A pool whose threads are all busy with other work never leaves
// the caller waiting for one: the caller then paints the picture itself, as
// does a caller that is one of the pool's threads.
using PlotDrawing = std::function<void(QPainter&)>;

// Paints `drawing` into `image` (antialiased), as above.
void paintPlotImage(QImage& image, const PlotDrawing& drawing);
