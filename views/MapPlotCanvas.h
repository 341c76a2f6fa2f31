#pragma once

#include "views/PlotPainting.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <functional>

class QRubberBand;

// A plot page of a map window. It draws nothing itself: painting, a plain left
// click and a finished rubber-band drag are handed to the callbacks its owner
// gives it. The modifiers reported are those held when the button went down.
// To paint, its owner prepares the picture of the given rectangle on the GUI
// thread (PaintCallback) as a drawing that touches nothing but its painter;
// the canvas paints that drawing into an image (paintPlotImage) and shows it.
class MapPlotCanvas : public QWidget
{
public:
    using PaintCallback = std::function<PlotDrawing(const QRect&)>;
    using ClickCallback = std::function<void(const QPoint&, Qt::KeyboardModifiers)>;
    using RectCallback = std::function<void(const QRect&, Qt::KeyboardModifiers)>;

    MapPlotCanvas(QWidget* parent, PaintCallback paint, ClickCallback click, RectCallback rect);
    ~MapPlotCanvas() override;

    // The visible band (hidden except while dragging).
    QRubberBand* rubberBand() const { return m_rubberBand; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    PaintCallback m_paintCallback;
    ClickCallback m_clickCallback;
    RectCallback m_rectCallback;
    QRubberBand* m_rubberBand = nullptr;
    QImage m_picture; // kept from one paint to the next while the size stays
    QPoint m_pressPos;                     // (0, 0): no press pending
    Qt::KeyboardModifiers m_pressModifiers;
    bool m_dragging = false;
};
