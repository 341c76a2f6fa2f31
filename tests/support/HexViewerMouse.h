#pragma once

#include "hextable/HexViewer.h"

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

} // namespace HexViewerMouse
