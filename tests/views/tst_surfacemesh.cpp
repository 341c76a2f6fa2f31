/*
 * Checks that SurfaceMesh's dense painting of a surface looks like painting every patch, that the
 * same image comparison notices wrong colours, and that automatic detail picks dense painting for
 * a large mesh and every patch for a small one. meshOf turns a Surface description into a mesh,
 * projecting each grid point and colouring each cell from its four corners. painted draws that
 * mesh onto a fresh background-filled canvas, and imageDifference with looksTheSame judges the
 * pair. The data-driven test passes Surface values through QFETCH, which is why Surface is
 * declared a metatype.
 */
#include "support/ImageDifference.h"
#include "views/PlotPen.h"
#include "views/SurfaceMesh.h"

#include <QPainter>
#include <QtTest>

#include <cmath>
#include <functional>
#include <random>

namespace {

// Every canvas starts filled with this colour, so parts the mesh leaves uncovered are identical in
// both paintings being compared.
const QColor background(8, 92, 190);

QImage blankCanvas(const QSize& size, qreal ratio = 1.0)
{
    // The pixel buffer is the logical size times the ratio, e.g. 880 x 540 at ratio 2 gives 1760 x
    // 1080 pixels, while the painter, through the device pixel ratio, still works in logical
    // coordinates.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(background);
    return image;
}

// A surface as the map window builds it: heights 0 ... 1 projected over the
// plot area of the canvas, height colours, and rectangles (x = column, y =
// row) of selected, raised and lowered cells.
struct Surface
{
    int rows = 256;
    int columns = 256;
    // Must be set before meshOf runs: it is called with (row, column) for every point and every
    // patch corner, and patch tints clamp the mean height to 0 ... 1.
    std::function<double(int, int)> height;
    // Quarter turns of the grid before projection, 1 to 3; any other value leaves it unturned.
    int rotation = 0;
    // Each step steepens how far depth and height move points up the canvas.
    int tilt = 0;
    QRect selected;
    QRect raised;
    QRect lowered;
    QSize canvas = QSize(880, 540);
    qreal ratio = 1.0;
};

SurfaceMesh meshOf(const Surface& s)
{
    SurfaceMesh mesh(s.rows, s.columns);
    // The plot area: on the default 880 x 540 canvas it is 804 x 470 pixels starting at (42, 28).
    const double left = 42, top = 28, width = s.canvas.width() - 76, height = s.canvas.height() - 70;
    for (int r = 0; r < s.rows; ++r) {
        for (int c = 0; c < s.columns; ++c) {
            // Grid position normalised to 0 ... 1; a single row or column sits at 0 instead of
            // dividing by zero.
            const double pu = s.columns > 1 ? double(c) / (s.columns - 1) : 0.0;
            const double pv = s.rows > 1 ? double(r) / (s.rows - 1) : 0.0;
            double u = pu;
            double v = pv;
            switch (s.rotation) {
            // A quarter turn makes the column position the reversed depth, so grid corner (0, 0)
            // moves to u = 0, v = 1.
            case 1: u = pv; v = 1 - pu; break;
            case 2: u = 1 - pu; v = 1 - pv; break;
            case 3: u = 1 - pv; v = pu; break;
            default: break;
            }
            // Oblique projection: u runs right and slightly down, v (depth) right and up, height
            // up. Unturned corner (0, 0) at height 0 gives sx = 0.08, sy = 0.8, i.e. (106.32, 404)
            // on the default canvas.
            const double sx = 0.08 + 0.68 * u + 0.2 * v;
            const double sy = 0.8 + 0.08 * u - (0.28 + 0.025 * s.tilt) * v - (0.48 + 0.035 * s.tilt) * s.height(r, c);
            mesh.setPoint(r, c, QPointF(left + sx * width, top + sy * height));
        }
    }
    // Rectangles hold x as column and y as row, hence QPoint(c, r).
    auto cellIn = [](const QRect& area, int r, int c) { return area.contains(QPoint(c, r)); };
    // One patch per grid square, indexed by its top-left point, so a 256 x 256 grid has 255 x 255
    // patches.
    for (int r = 0; r + 1 < s.rows; ++r) {
        for (int c = 0; c + 1 < s.columns; ++c) {
            int change = 0;
            bool selected = false;
            double sum = 0;
            for (const QPoint& corner : {QPoint(c, r), QPoint(c + 1, r), QPoint(c, r + 1), QPoint(c + 1, r + 1)}) {
                // A corner counts +1 if raised, otherwise -1 if lowered, so raised wins for a
                // corner inside both, and a patch straddling both areas can cancel out to plain.
                change += cellIn(s.raised, corner.y(), corner.x()) ? 1 : (cellIn(s.lowered, corner.y(), corner.x()) ? -1 : 0);
                selected = selected || cellIn(s.selected, corner.y(), corner.x());
                sum += s.height(corner.y(), corner.x());
            }
            // The mean corner height scaled to a tint step 0 ... 70: a mean of 0.5 gives k = 35
            // and fill (127, 189, 255), blue being capped through qMin(k, 30).
            const int k = qBound(0, int(std::round(sum / 4 * 70)), 70);
            QRgb fill = qRgba(92 + k, 154 + k, 225 + qMin(k, 30), 228);
            SurfaceMesh::Edge edge = SurfaceMesh::Edge::Plain;
            if (change > 0) {
                fill = qRgba(210, 72, 72, 210);
                edge = SurfaceMesh::Edge::Increase;
            } else if (change < 0) {
                fill = qRgba(58, 164, 100, 205);
                edge = SurfaceMesh::Edge::Decrease;
            }
            // Selection comes last, brightening whichever fill was chosen and overriding a change
            // edge.
            if (selected) {
                fill = qRgba(qMin(qRed(fill) + 28, 255), qMin(qGreen(fill) + 18, 255), qMax(qBlue(fill) - 20, 0), 232);
                edge = SurfaceMesh::Edge::Selected;
            }
            mesh.setPatch(r, c, fill, edge);
        }
    }
    return mesh;
}

QImage painted(const SurfaceMesh& mesh, const Surface& s, SurfaceMesh::Detail detail)
{
    QImage image = blankCanvas(s.canvas, s.ratio);
    QPainter painter(&image);
    // Both detail levels are painted with antialiasing, so they are compared under the same
    // rendering.
    painter.setRenderHint(QPainter::Antialiasing, true);
    mesh.paint(painter, detail);
    return image;
}

// A calibration map's shape: rising gently along both axes, a little curved.
double smooth(int r, int c)
{
    // The divisor is the numerator at row and column 255, so heights run from 0 at (0, 0) to
    // exactly 1 at (255, 255) on the default grid; a 128 x 128 grid stays below about 0.41.
    return (4.0 * r + 3.0 * c + r * c / 64.0) / (4.0 * 255 + 3.0 * 255 + 255.0 * 255 / 64);
}

// Values that jump from cell to cell.
double noisy(int r, int c)
{
    // At most (499 + 96) / 596, so values stay below 1.
    return ((r * 37 + c * 11) % 500 + (r * c) % 97) / 596.0;
}

// Large enough to contain any cell index, so every patch counts as selected.
const QRect everything(0, 0, 1 << 20, 1 << 20);

// Dense and plain painting of the same surface look the same: spots differ
// by 2 levels on average and hardly any by more than 16, and no area's tint
// by more than `areaLimit`.
bool looksTheSame(const ImageDifference& difference, double areaLimit)
{
    // spotsOver16 is a fraction, so 0.01 allows 1 % of spots; the report prints it times 100.
    return difference.spotMean <= 2.0 && difference.spotsOver16 <= 0.01 && difference.areaLargest <= areaLimit;
}

} // namespace

// Lets Surface be a QTest data column and be copied out by QFETCH.
Q_DECLARE_METATYPE(Surface)

class TestSurfaceMesh : public QObject
{
    Q_OBJECT

private slots:
    void densePaintingLooksTheSame_data();
    void densePaintingLooksTheSame();
    void comparisonSeesWrongColours();
    void autoPaintsDenseMeshesAsDense();
};

void TestSurfaceMesh::densePaintingLooksTheSame_data()
{
    // The largest difference of the tint of a 16 x 16 area: smooth maps keep
    // their tints; on noise the spikes of the surface's edge are a pixel or
    // two wide, and their antialiased fringes make their look.
    QTest::addColumn<Surface>("surface");
    QTest::addColumn<double>("areaLimit");
    // Rows build on the current state of s until it is reset, so later smooth rows keep the
    // earlier selection and changes.
    Surface s;
    s.height = smooth;
    QTest::newRow("smooth, nothing selected") << s << 10.0;
    s.selected = everything;
    QTest::newRow("smooth, everything selected") << s << 10.0;
    s.selected = QRect(40, 60, 120, 90);
    s.raised = QRect(100, 20, 80, 80);
    s.lowered = QRect(10, 150, 60, 60);
    QTest::newRow("smooth, a block selected, changes") << s << 10.0;
    s.rotation = 2;
    s.tilt = 3;
    QTest::newRow("smooth, turned round and tilted: folded") << s << 10.0;
    s = Surface();
    s.height = noisy;
    QTest::newRow("noisy, nothing selected") << s << 24.0;
    s.selected = everything;
    QTest::newRow("noisy, everything selected") << s << 24.0;
    s = Surface();
    s.height = smooth;
    // A smaller grid, so each patch covers more of the same canvas.
    s.rows = s.columns = 128;
    s.selected = QRect(0, 0, 128, 64);
    QTest::newRow("128 x 128, half selected") << s << 10.0;
    s = Surface();
    s.height = smooth;
    s.canvas = QSize(1200, 800);
    s.selected = everything;
    QTest::newRow("large canvas, everything selected") << s << 10.0;
    s = Surface();
    s.height = smooth;
    // Twice the pixels per logical unit; the selection covers rows 0 ... 99 of all 256 columns.
    s.ratio = 2.0;
    s.selected = QRect(0, 0, 256, 100);
    QTest::newRow("double-density screen") << s << 10.0;
}

void TestSurfaceMesh::densePaintingLooksTheSame()
{
    QFETCH(Surface, surface);
    QFETCH(double, areaLimit);
    const SurfaceMesh mesh = meshOf(surface);
    // Both paintings come from the same mesh, so only the detail level differs.
    const QImage plain = painted(mesh, surface, SurfaceMesh::Detail::EveryPatch);
    const QImage dense = painted(mesh, surface, SurfaceMesh::Detail::Dense);
    const ImageDifference difference = imageDifference(plain, dense);
    const QString report = QStringLiteral("mean %1, spots: mean %2, largest %3 at (%4, %5), over 16: %6 %; "
                                          "areas: largest %7 at (%8, %9)")
                               .arg(difference.mean, 0, 'f', 2)
                               .arg(difference.spotMean, 0, 'f', 2)
                               .arg(difference.spotLargest, 0, 'f', 1)
                               .arg(difference.largestSpotAt.x())
                               .arg(difference.largestSpotAt.y())
                               .arg(difference.spotsOver16 * 100, 0, 'f', 2)
                               .arg(difference.areaLargest, 0, 'f', 2)
                               .arg(difference.largestAreaAt.x())
                               .arg(difference.largestAreaAt.y());
    // Printed on success too, so the margin left under the limits can be watched.
    qInfo("%s", qPrintable(report));
    QVERIFY2(looksTheSame(difference, areaLimit), qPrintable(report));
}

void TestSurfaceMesh::comparisonSeesWrongColours()
{
    // The same measure tells a dense painting with the wrong selection or
    // without the changes (a faint tint at this density) from the plain one.
    Surface selected;
    selected.height = smooth;
    selected.selected = QRect(0, 0, 256, 128);
    Surface plain;
    plain.height = smooth;
    const QImage reference = painted(meshOf(selected), selected, SurfaceMesh::Detail::EveryPatch);
    // The reference selects the top 128 rows; a dense painting of the unselected surface must fail
    // the check.
    QVERIFY(!looksTheSame(imageDifference(reference, painted(meshOf(plain), plain, SurfaceMesh::Detail::Dense)), 10.0));

    Surface changed;
    changed.height = smooth;
    changed.raised = QRect(0, 0, 256, 128);
    const QImage withChanges = painted(meshOf(changed), changed, SurfaceMesh::Detail::EveryPatch);
    // Likewise with the top 128 rows raised, whose tint the dense painting of the unchanged
    // surface lacks.
    QVERIFY(!looksTheSame(imageDifference(withChanges, painted(meshOf(plain), plain, SurfaceMesh::Detail::Dense)), 10.0));
}

void TestSurfaceMesh::autoPaintsDenseMeshesAsDense()
{
    Surface small;
    small.rows = small.columns = 16;
    small.height = smooth;
    small.selected = QRect(2, 2, 5, 5);
    const SurfaceMesh sparse = meshOf(small);
    // The 16 x 16 grid must come out identical, pixel for pixel, under Auto and EveryPatch.
    QCOMPARE(painted(sparse, small, SurfaceMesh::Detail::Auto), painted(sparse, small, SurfaceMesh::Detail::EveryPatch));

    Surface large;
    large.height = smooth;
    large.selected = QRect(2, 2, 50, 50);
    const SurfaceMesh dense = meshOf(large);
    QCOMPARE(painted(dense, large, SurfaceMesh::Detail::Auto), painted(dense, large, SurfaceMesh::Detail::Dense));
    // Dense must really differ from EveryPatch here, otherwise the previous comparison would not
    // show which one Auto chose.
    QVERIFY(painted(dense, large, SurfaceMesh::Detail::Auto) != painted(dense, large, SurfaceMesh::Detail::EveryPatch));
}

// Creates the application object and runs the private slots, each _data slot feeding rows to its
// test.
QTEST_MAIN(TestSurfaceMesh)
#include "tst_surfacemesh.moc"
