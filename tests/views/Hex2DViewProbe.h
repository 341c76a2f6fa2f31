/*
 * Exposes Hex2DView's protected helpers, timers and cursor, page-repeat and anchor state to tests
 * through using-declarations and one-line accessors, and counts paint events. The setters write
 * those members directly, skipping whatever the view normally does around them.
 */
#pragma once

#include "views/Hex2DView.h"

#include <QTimer>

// Opens the view's protected helpers and interaction state to the tests and
// counts its paints.
class Hex2DViewProbe : public Hex2DView
{
public:
    using Hex2DView::Hex2DView;
    using Hex2DView::clampView;
    using Hex2DView::CurvePoint;
    using Hex2DView::decimatedPoints;
    using Hex2DView::dragEnterEvent;
    using Hex2DView::dropEvent;
    using Hex2DView::pageRepeatTick;
    using Hex2DView::plotValueRange;
    using Hex2DView::storeSelection;
    using Hex2DView::toggleCursorBlink;
    using Hex2DView::viewDecimatedPoints;
    using Hex2DView::viewValueRange;

    QTimer* pageTimer() const { return m_pageRepeatTimer; }
    QTimer* blinkTimer() const { return m_cursorBlinkTimer; }
    bool blinkOn() const { return m_cursorBlinkOn; }
    void setBlinkOn(bool on) { m_cursorBlinkOn = on; }
    void setPageDirection(int direction) { m_pageRepeatDirection = direction; }
    void setAnchor(int offset) { m_anchorOffset = offset; }

    // Counts every paintEvent call, raised before the view's own painting runs.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        Hex2DView::paintEvent(event);
    }
};
