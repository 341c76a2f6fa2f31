#pragma once

#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPoint>
#include <QTableView>
#include <QtTest>

// The mouse on a hex table's cells, as the platform delivers it.
namespace HexViewerMouse {

// A press and release, then the double click, at `pos` of the table's viewport.
inline void doubleClick(const HexViewer& viewer, const QPoint& pos)
{
    QWidget* cells = viewer.table()->viewport();
    QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, pos);
    QTest::mouseDClick(cells, Qt::LeftButton, Qt::NoModifier, pos);
    QTest::mouseRelease(cells, Qt::LeftButton, Qt::NoModifier, pos);
}

namespace detail {
inline void send(QWidget* target, QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
                 Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}
} // namespace detail

// A left click on the cell of the byte `offset`, the table scrolled first so
// that the cell is in view.
inline void click(const HexViewer& viewer, int offset)
{
    QTableView* table = viewer.table();
    const QModelIndex cell = viewer.model()->indexForOffset(offset);
    QVERIFY(cell.isValid());
    QCoreApplication::processEvents();
    table->scrollTo(cell);
    const QPoint center = table->visualRect(cell).center();
    QVERIFY(table->viewport()->rect().contains(center));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, center);
}

// A drag with the left button from the cell of the byte `from` to the cell of
// the byte `to`: press, one move with the button held, release. The table is
// scrolled first so that both cells are in view.
inline void drag(const HexViewer& viewer, int from, int to)
{
    QTableView* table = viewer.table();
    const QModelIndex start = viewer.model()->indexForOffset(from);
    const QModelIndex end = viewer.model()->indexForOffset(to);
    QVERIFY(start.isValid() && end.isValid());
    // A layout the table has not taken yet (a reset after a change of the
    // layout) would cut the scrolling short.
    QCoreApplication::processEvents();
    table->scrollTo(from < to ? end : start);
    table->scrollTo(from < to ? start : end);
    QWidget* cells = table->viewport();
    const QPoint pressed = table->visualRect(start).center();
    const QPoint released = table->visualRect(end).center();
    QVERIFY(cells->rect().contains(pressed) && cells->rect().contains(released));
    detail::send(cells, QEvent::MouseButtonPress, pressed, Qt::LeftButton, Qt::LeftButton);
    detail::send(cells, QEvent::MouseMove, released, Qt::NoButton, Qt::LeftButton);
    detail::send(cells, QEvent::MouseButtonRelease, released, Qt::LeftButton, Qt::NoButton);
}

} // namespace HexViewerMouse
