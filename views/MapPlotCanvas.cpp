/*
 * A widget that hands painting and mouse input to callbacks. On paint it asks the paint callback
 * for a drawing of its rect, renders it into a cached image sized for the device pixel ratio and
 * draws that image. A left press records the position and modifiers. A move of 4 or more pixels on
 * either axis turns the press into a drag shown by a rubber band. Release sends either the spanned
 * rect to the rect callback or the point to the click callback, always with the modifiers from the
 * press.
 */
#include "views/MapPlotCanvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>

#include <climits>
#include <cmath>

namespace {

// Rounded half away from zero and clamped to the int range.
int roundedCoordinate(qreal value)
{
    // std::round rounds halves away from zero. NaN fails the first test and becomes INT_MIN.
    const double rounded = std::round(double(value));
    if (!(rounded > double(INT_MIN)))
        return INT_MIN;
    if (rounded >= double(INT_MAX))
        return INT_MAX;
    return int(rounded);
}

// The rectangle with both points as corners, both included whichever way the drag went.
QRect spanned(const QPoint& a, const QPoint& b)
{
    // QRect built from corners includes both, so a drag from (10, 5) to (3, 8) covers x 3 to 10
    // and y 5 to 8.
    return QRect(QPoint(qMin(a.x(), b.x()), qMin(a.y(), b.y())), QPoint(qMax(a.x(), b.x()), qMax(a.y(), b.y())));
}

QPoint roundedPosition(const QMouseEvent* event)
{
    const QPointF position = event->position();
    return QPoint(roundedCoordinate(position.x()), roundedCoordinate(position.y()));
}

} // namespace

MapPlotCanvas::MapPlotCanvas(QWidget* parent, PaintCallback paint, ClickCallback click, RectCallback rect)
    : QWidget(parent)
    , m_paintCallback(std::move(paint))
    , m_clickCallback(std::move(click))
    , m_rectCallback(std::move(rect))
{
    setMinimumSize(320, 220);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAutoFillBackground(false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    m_rubberBand = new QRubberBand(QRubberBand::Rectangle, this);
    m_rubberBand->hide();
}

MapPlotCanvas::~MapPlotCanvas() = default;

void MapPlotCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A null m_pressPos is what mouseMoveEvent treats as no press in progress.
    m_pressPos = roundedPosition(event);
    m_pressModifiers = event->modifiers();
    m_dragging = false;
    m_rubberBand->setGeometry(QRect(m_pressPos, QSize()));
    m_rubberBand->hide();
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void MapPlotCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_pressPos.isNull()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint position = roundedPosition(event);
    if (!m_dragging) {
        // qint64 differences keep coordinates clamped to INT_MIN or INT_MAX from overflowing.
        if (std::abs(qint64(position.x()) - m_pressPos.x()) < 4
            && std::abs(qint64(position.y()) - m_pressPos.y()) < 4) {
            event->accept();
            return;
        }
        m_dragging = true;
        m_rubberBand->show();
    }
    m_rubberBand->setGeometry(spanned(m_pressPos, position));
    event->accept();
}

void MapPlotCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPoint position = roundedPosition(event);
    // Back to idle before the callback runs: it may repaint or even close the window.
    const bool dragging = m_dragging;
    const QPoint pressPos = m_pressPos;
    const Qt::KeyboardModifiers modifiers = m_pressModifiers;
    m_rubberBand->hide();
    m_pressPos = QPoint();
    m_dragging = false;
    event->accept();
    // Without a rect callback, a drag ends as a click at the release position.
    if (dragging && m_rectCallback)
        m_rectCallback(spanned(pressPos, position), modifiers);
    else if (m_clickCallback)
        m_clickCallback(position, modifiers);
}

void MapPlotCanvas::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    if (!m_paintCallback)
        return;
    const PlotDrawing drawing = m_paintCallback(rect());
    // An empty drawing leaves the widget unpainted, since the background is not auto-filled.
    if (!drawing)
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The image is reallocated only when the pixel size or the ratio changes, and is cleared to
    // transparent on every paint.
    if (m_picture.size() != pixels || m_picture.devicePixelRatio() != ratio) {
        m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(ratio);
    }
    m_picture.fill(Qt::transparent);
    paintPlotImage(m_picture, drawing);
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_picture);
}
