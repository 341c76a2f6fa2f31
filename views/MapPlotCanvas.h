#pragma once

#include <QPoint>
#include <QWidget>

#include <functional>

class QPainter;
class QRubberBand;

// A plot page of a map window. It draws nothing itself: painting, a plain left
// click and a finished rubber-band drag are handed to the callbacks its owner
// gives it. The modifiers reported are those held when the button went down.
class MapPlotCanvas : public QWidget
{
public:
    using PaintCallback = std::function<void(QPainter&, const QRect&)>;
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
    QPoint m_pressPos;                     // (0, 0): no press pending
    Qt::KeyboardModifiers m_pressModifiers;
    bool m_dragging = false;
};
