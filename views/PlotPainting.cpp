#include "views/PlotPainting.h"

#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

namespace {

void paintNow(QImage& image, const PlotDrawing& drawing)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    drawing(painter);
}

} // namespace

void paintPlotImage(QImage& image, const PlotDrawing& drawing)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    if (pool->contains(QThread::currentThread())) {
        paintNow(image, drawing);
        return;
    }
    // Never run by the waiting thread itself (as a future's wait may do), and
    // never queued behind the pool's other work: with no thread free the
    // picture is painted here.
    QSemaphore done;
    const bool started = pool->tryStart([&image, &drawing, &done] {
        paintNow(image, drawing);
        done.release();
    });
    if (started)
        done.acquire();
    else
        paintNow(image, drawing);
}
