#pragma once

#include "firmware/MapDefinition.h"
#include "views/OverviewClassifier.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QVector>
#include <QWidget>

#include <functional>
#include <utility>

class MapWindow;
class QPainter;
class QTimer;

// The 2D page of a firmware document: the document's bytes drawn as a curve
// of element values over byte offsets, with a zoomable window onto the data,
// an overview strip of the whole image under the plot, bands for the saved
// maps, and the selection.
//
// The main window feeds it bytes and settings and wires its signals; the view
// never writes the image. None of the setters emits a signal, so programmatic
// updates never echo back; the signals come only from the user's own moves.
class Hex2DView : public QWidget
{
    Q_OBJECT

public:
    // One highlighted saved map: inclusive byte ranges, -1, -1 where absent.
    // `zStart` (the map offset) is the key of the region.
    struct SavedMapRegion
    {
        int zStart = -1;
        int zEnd = -1;
        int xStart = -1;
        int xEnd = -1;
        int yStart = -1;
        int yEnd = -1;
    };

    explicit Hex2DView(QWidget* parent = nullptr);
    ~Hex2DView() override;

    // The ranges of a saved map in an image of `imageSize` bytes: values over
    // rows x columns elements, the axes when they are stored in the image.
    // Computed in 64 bits; ends are clipped to the last byte of the image
    // (to the int range while no image is loaded), so a range that lies wholly
    // past the image ends before it starts and marks nothing.
    static SavedMapRegion regionFromDefinition(const MapDefinition& map, qint64 imageSize);

    // --- Data ---
    // A new image: current and original bytes, zoom and view reset.
    void setData(const QByteArray& bytes);
    // The current bytes after an edit; ignored unless it has as many bytes as
    // the image. The map windows opened from the view take them too.
    void setCurrentData(const QByteArray& bytes);
    void setLittleEndian(bool littleEndian);
    // 1, 2 or 4; any other size is ignored.
    void setElementSize(int size);
    // 4-byte elements read as IEEE-754 single floats; switching on sets the size to 4.
    void setFloatValues(bool on);
    void setRowWidth(int columns);
    // Sets the row origin without announcing it (the text page's own shifts).
    void setRowOrigin(int offset);

    const QByteArray& currentBytes() const { return m_currentBytes; }
    const QByteArray& originalBytes() const { return m_originalBytes; }
    bool littleEndian() const { return m_littleEndian; }
    int elementSize() const { return m_elementSize; }
    bool floatValues() const { return m_floatValues; }
    int rowWidth() const { return m_rowWidth; }
    int rowOrigin() const { return m_rowOrigin; }
    // Decoded element values of the current bytes. The view keeps no copy of
    // them: the paint reads the elements straight from the bytes, and this
    // decodes the whole image afresh on each call.
    QList<quint32> samples() const;
    // Whether the current byte at `offset` differs from the original one.
    bool isModified(int offset) const;
    int modifiedCount() const { return m_modifiedCount; }

    // --- View ---
    void centerOnRange(int start, int end);
    void centerOnOffset(int offset);
    void setZoomX(double zoom);
    double zoomX() const { return m_xZoom; }
    void setZoomXFactor(double factor);
    double zoomXFactor() const { return m_xZoomFactor; }
    void setZoomY(double zoom);
    double zoomY() const { return m_yZoom; }
    double fitZoom() const { return m_fitZoom; }
    double viewCenter() const { return m_viewCenter; }

    void goToStart();
    void goToEnd();
    void scrollBackStep();
    void scrollForwardStep();
    void pageBack();
    void pageForward();
    void centerAtPixel(int x);

    // Visible bytes [visibleStart, visibleEnd); both 0 without an image.
    int visibleStart() const;
    int visibleEnd() const;
    // Even byte offset under a widget x coordinate, -1 when there is none.
    int offsetAtPixel(int x) const;

    // Plot area and overview strip, in widget pixels.
    QRect plotRect() const;
    QRect overviewRect() const;

    // --- Selection ---
    // Selects [start, end], clamped to the image; the echo of a move the
    // overview strip makes is not taken (the strip clears the selection).
    void setSelection(int start, int end);
    int selectionStart() const { return m_selectionStart; }
    int selectionEnd() const { return m_selectionEnd; }
    // The byte where a mouse selection began, else the selection start, else -1.
    int cursorOffset() const;

    // --- Saved maps ---
    void addOrReplaceSavedMap(const MapDefinition& map);
    void removeSavedMap(int mapOffset);
    void setActiveSavedMap(int mapOffset);
    const QList<SavedMapRegion>& savedMapRegions() const { return m_savedMapRegions; }
    int activeSavedMapOffset() const { return m_activeSavedMapOffset; }

    // --- Map windows (views/Hex2DViewMaps.cpp) ---
    // "Crea mappa": the selected words become a map with detected axes and open in a window.
    // Refused, before anything changes, where the map list says a map starts
    // already; a band left over from a map no longer listed is the new map's.
    void createMapFromSelection();
    // The list of maps the view's bands belong to (its document's): whether it
    // holds a map starting at a byte offset. Without one nothing is listed.
    void setMapList(std::function<bool(int mapOffset)> listsMapAt);
    // --- Word edits and row origin (views/Hex2DViewInput.cpp) ---
    // The selected 16-bit words (those whose second byte is selected), in the
    // view's byte order; each edit sends the whole range in one dataEditRequested.
    // Values saturate at 0 and 65535.
    void incrementSelection();
    void decrementSelection();
    // The range's bytes as first loaded.
    void restoreOriginalSelection();
    // Asks for a value (0 ... 65535) / a percentage and applies it to every word.
    void editSelectionAbsolute();
    void editSelectionPercent();
    // Rows counted from two bytes earlier / later; announced with rowOriginChanged.
    void shiftRowOriginLeft();
    void shiftRowOriginRight();
    // The view's context menu at a widget position.
    void showContextMenu(const QPoint& pos);

    // Opens a map window on a saved definition and returns it; nothing (null)
    // for one without offset, rows or columns; a warning naming the map (and
    // null) when its values do not fit in the image or it has more than 1024
    // rows or columns.
    MapWindow* openMapWindow(const MapDefinition& definition);

signals:
    void viewRangeChanged(int startOffset, int endOffset);
    void viewOffsetChanged(int offset);
    void selectionChanged(int startOffset, int endOffset);
    void dataEditRequested(int offset, QByteArray data);
    void mapDefinitionCreated(MapDefinition definition);
    // A map window's rename and changed definition, with the window they
    // come from: several maps may share one address, and the window tells
    // which of them it shows. The highlights follow a changed definition
    // where the document's map list takes it (a window whose map is no
    // longer listed changes nothing).
    void mapNameChanged(int mapOffset, QString name, MapWindow* window);
    void mapDefinitionChanged(MapDefinition definition, MapWindow* window);
    void firmwareDropRequested(QString fileName);
    void rowOriginChanged(int offset);
    void xAxisHexCursorRequested(MapWindow* mapWindow);
    void yAxisHexCursorRequested(MapWindow* mapWindow);
    void deleteMapRequested(int mapOffset);
    void openSavedMapRequested(int mapOffset);
    void mapPropertiesRequested(int mapOffset);
    void activeSavedMapChanged(int mapOffset);
    // A map window the view has just opened ("Crea mappa" after announcing
    // its map, or a saved map), before the user can change anything in it:
    // the document binds it to the listed map it shows.
    void mapWindowOpened(MapWindow* window);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // Draws the overview strip with the paint's painter.
    void paintOverview(QPainter& painter);

    // Keeps the zoom and the centre in range (resets them without an image).
    void clampView();
    // Stores a selection the view makes itself (a press, a drag, clearing):
    // both ends are kept inside the image, so an element-wide cursor near the
    // end never reaches past the last byte; a negative start clears it.
    // Emits nothing and does not repaint.
    void storeSelection(int start, int end);
    // One step of the page repeat while the mouse is held beside the strip's window.
    void pageRepeatTick();
    void toggleCursorBlink();

    // Lowest value and value range of the plot's vertical scale for the
    // elements [firstElement, endElement): the element's full unsigned range,
    // or in float mode the spread of the finite values (never 0).
    static std::pair<double, double> plotValueRange(const QList<quint32>& samples, qint64 firstElement,
                                                    qint64 endElement, int elementSize, bool floatValues);

    // One point of the value curve: byte offset of the element and its value.
    struct CurvePoint
    {
        qint64 offset;
        double value;
    };
    // The decimated curve of `count` elements starting at byte `firstOffset`
    // (`samples` points at the first one) in the window [vs, ve) drawn over
    // `columns` pixel columns: per column, in column order, the extreme of
    // the lower offset and then the other one when its offset differs.
    // Non-finite floats are left out in float mode.
    static QVector<CurvePoint> decimatedPoints(const quint32* samples, qint64 firstOffset, qint64 count,
                                               int elementSize, int vs, int ve, int columns, bool floatValues);
    // The value scale and the decimated curve of the window [vs, ve) drawn
    // over `columns` pixel columns, with the elements read from the current bytes.
    std::pair<double, double> viewValueRange(int vs, int ve) const;
    QVector<CurvePoint> viewDecimatedPoints(int vs, int ve, int columns) const;
    // The same two with the elements given by `value(k)`, k counted from the
    // first element (defined with the paint, which reads them from the bytes).
    template <typename ValueAt>
    static std::pair<double, double> plotValueRangeOf(const ValueAt& value, qint64 firstElement, qint64 endElement,
                                                      qint64 elementCount, int elementSize, bool floatValues);
    template <typename ValueAt>
    static QVector<CurvePoint> decimatedPointsOf(const ValueAt& value, qint64 firstOffset, qint64 count,
                                                 int elementSize, int vs, int ve, int columns, bool floatValues);

    // Interaction state shared with the input handlers.
    QTimer* m_pageRepeatTimer = nullptr;
    QTimer* m_cursorBlinkTimer = nullptr;
    bool m_cursorBlinkOn = true;
    int m_pageRepeatDirection = 0;
    bool m_selecting = false;
    int m_anchorOffset = -1;
    bool m_panning = false;
    int m_panLastX = 0;
    bool m_overviewDragging = false;
    // While the overview strip moves the view (a press, a drag of its box, the
    // paging that repeats while it is held): the move comes back from the table
    // as a selection of the new centre, which the view does not take, since the
    // strip clears the selection.
    bool m_stripMoving = false;

private:
    struct StripTick
    {
        int x;
        bool up;
    };

    int byteCount() const { return int(m_currentBytes.size()); }
    void emitViewMoved(int offset);
    // Marks the offsets [begin, end) afresh from the current and original bytes.
    void remarkModified(qint64 begin, qint64 end);
    void invalidateTicks();
    const QVector<StripTick>& stripTicks(int stripWidth);
    quint32 decodeAt(const QByteArray& bytes, qint64 offset) const;

    // Paint steps.
    void paintBands(QPainter& painter, const QRect& plot, int vs, int ve);
    void markColumns(QVector<int>& counters, int start, int end, int vs, int ve, int pw) const;
    // The plot columns [*first, *last) that the band of the byte range
    // [start, end] covers in the window [vs, ve) over pw columns; false when
    // it covers none.
    bool bandColumns(int start, int end, int vs, int ve, int pw, int* first, int* last) const;
    // False when no element is in view (nothing more is drawn over the plot).
    bool paintCurve(QPainter& painter, const QRect& plot, int vs, int ve);
    void paintRowGrid(QPainter& painter, const QRect& plot, int vs, int ve);
    void paintSelection(QPainter& painter, const QRect& plot, int vs, int ve);
    void paintActiveMap(QPainter& painter, const QRect& plot, int vs, int ve);
    void frameRangeInPlot(QPainter& painter, const QRect& plot, int start, int end, int vs, int ve) const;

    // The map windows opened from this view, which follow its current bytes.
    QList<QPointer<MapWindow>> m_mapWindows;
    QList<SavedMapRegion> m_savedMapRegions;
    QHash<int, qsizetype> m_savedMapByStart; // zStart -> position in m_savedMapRegions
    std::function<bool(int)> m_listsMapAt;
    int m_rowWidth = 8;
    int m_rowOrigin = 0;
    int m_activeSavedMapOffset = -1;
    QByteArray m_currentBytes;
    QByteArray m_originalBytes;
    // One bit per byte offset (bit i % 8 of byte i / 8): the current byte
    // differs from the original one.
    QByteArray m_modifiedBits;
    int m_modifiedCount = 0;
    int m_selectionStart = -1;
    int m_selectionEnd = -1;
    double m_xZoom = 1.0;
    double m_fitZoom = 1.0;
    double m_xZoomFactor = 1.0;
    double m_yZoom = 1.0;
    double m_viewCenter = 0.5;
    bool m_littleEndian = true;
    int m_elementSize = 1;
    bool m_floatValues = false;

    // Caches of the overview strip, kept per data change and setting.
    OverviewClassifier m_classifier;
    QVector<StripTick> m_stripTicks;
    int m_stripTicksWidth = -1;

    // Input (views/Hex2DViewInput.cpp).
    // Map offset of the first saved map whose band (values or stored axes) is
    // drawn in the plot column of the widget's x, -1 none.
    int savedMapAtPixel(int x) const;
    // The strip's window in strip pixels, from the visible range: [a, b].
    void overviewWindowSpan(int* a, int* b) const;
    // The window box of the strip as the mouse finds it (at least 4 pixels wide).
    QRect overviewWindowBox() const;
    // Clears the cursor and the selection (blink stopped) and announces it.
    void clearCursorAndSelection();
    // The selected words as bytes [start, end), end at most `limit`; false when there are none.
    bool wordRange(qint64 limit, qint64* start, qint64* end) const;
    // Applies `change` to every selected word and sends the range.
    void editWords(const std::function<quint16(quint16)>& change);
    void goToAddressDialog(int offset);

    // Map windows (views/Hex2DViewMaps.cpp): the six relays of a window's
    // signals, and its placement in the document area.
    void connectMapWindow(MapWindow* window);
    void placeMapWindow(MapWindow* window);
};
