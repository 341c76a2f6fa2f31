#pragma once

#include "firmware/MapDefinition.h"
#include "views/CellSelection.h"
#include "views/MapTableView.h"
#include "views/PlotPainting.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <limits>
#include <vector>

class MapPlotCanvas;
class MapTableModel;
class QButtonGroup;
class QLineEdit;
class QPainter;
class QPushButton;
class QStackedWidget;

// The editor window of one calibration map: a table of physical values with the
// X and Y axes as headers, a 2D chart and a 3D surface of the same values, and
// the value edits. The window works on copies taken when it opens and never
// writes the image: every change leaves as a signal (`mapValueChanged`,
// `mapBlockChanged`) that the opening 2D view relays to the document.
class MapWindow : public QWidget
{
    Q_OBJECT

public:
    // `definition` may be null (a window without a definition edits its values
    // in the applied data organisation, 16 bit low byte first until the
    // properties dialog changes it).
    MapWindow(int rows, int columns, const QList<quint16>& xAxisValues, const QList<quint16>& yAxisValues,
              const QList<quint16>& currentValues, const QList<quint16>& originalValues,
              const QByteArray& firmware, int mapOffset, int xAxisAddress, int yAxisAddress, int headerAddress,
              QWidget* parent, const QString& name, const MapDefinition* definition);
    ~MapWindow() override;

    // The document's bytes after a change of them (an edit anywhere, undo,
    // redo): they become the window's copy, and the values and the axes read
    // from the image are shown again where they changed, so that later edits
    // compute from what the document holds.
    void setDocumentBytes(const QByteArray& bytes);
    // The document's current bytes, asked for when a block edit is composed;
    // without a provider, or when it gives no bytes, the window's own snapshot is used.
    void setCurrentBytesProvider(std::function<QByteArray()> provider);
    // The document's bytes as first loaded. When the values are read in another
    // data organisation than at opening ("Caratteristiche mappa"), the original
    // values are read from these in the same organisation, so that comparisons
    // and "Valore originale" stay true to the image; without them the original
    // values stay those given at opening.
    void setOriginalBytes(const QByteArray& bytes);

    // The window's current definition (default when it was opened without one).
    MapDefinition definition() const { return m_definition; }
    bool hasDefinition() const { return m_hasDefinition; }

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    int mapOffset() const { return m_mapOffset; }
    int xAxisAddress() const { return m_xAxisAddress; }
    int yAxisAddress() const { return m_yAxisAddress; }
    int headerAddress() const { return m_headerAddress; }
    QString title() const { return m_title; }
    // The title of a window whose map has no name, "Mappa <columns> x <rows>".
    static QString untitledName(int columns, int rows);
    const QList<quint16>& xAxisValues() const { return m_xAxisValues; }
    const QList<quint16>& yAxisValues() const { return m_yAxisValues; }
    const QList<quint16>& currentValues() const { return m_currentValues; }
    const QList<quint16>& originalValues() const { return m_originalValues; }
    // The window's copy of the document's bytes (taken at opening, then kept up
    // to date with the window's own edits and with setDocumentBytes).
    const QByteArray& firmwareBytes() const { return m_firmwareBytes; }
    bool showOriginal() const { return m_showOriginalValues; }
    bool percentMode() const { return m_percentDisplay; }
    bool colorMode() const { return m_colorDisplay; }
    // Decimals of the physical values.
    int decimals() const { return m_decimals; }
    int viewRotation() const { return m_viewRotation; }
    int viewTilt() const { return m_viewTilt; }

    MapTableView* table() const { return m_table; }
    QStackedWidget* pages() const { return m_pages; }
    MapPlotCanvas* chartCanvas() const { return m_chartCanvas; }
    MapPlotCanvas* surfaceCanvas() const { return m_surfaceCanvas; }

    // Storage index of a cell (row-major, or column-major when the definition says so).
    qint64 cellIndex(int row, int column) const;
    // Byte offset of the element with that storage index.
    qint64 elementOffset(qint64 index) const;
    // Bytes per element when writing values: the definition's element size,
    // or without a definition the width of the applied data organisation.
    int editElementSize() const;
    // Byte order of written values: the definition's, or without a definition
    // high byte first only for "16 Bit (HiLo)".
    bool editLittleEndian() const;
    // The bytes the document receives for one edited element at its offset:
    // one byte for 8-bit elements, else the 16-bit value in the element's byte
    // order (for 32-bit elements the low half, low byte first).
    QByteArray encodeElement(quint16 raw) const;
    // Whether the cells may be edited: always without a definition; with one,
    // when its element size has a data organisation. A cell of any other size
    // does not show the bytes its edit would write, so every edit command of
    // such a window is refused and nothing is written.
    bool valuesEditable() const;

    double rawToPhysical(quint16 raw) const;
    quint16 physicalToRaw(double physical) const;

    // Axis from the hex view's cursor: reads the axis at the new address and,
    // with a definition, stores it there and sends the definition.
    void setXAxisAddress(int address);
    void setYAxisAddress(int address);

    // Display options ("ORG", "%", "COLOR").
    void setShowOriginal(bool on);
    void setPercentMode(bool on);
    void setColorMode(bool on);

    void refreshTable();
    void reloadValues();
    void updateXAxisLabels();
    void updateYAxisLabels();
    void repaintPlots();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showTableContextMenu(const QPoint& position);
    void showPropertiesDialog();

    // --- What "Caratteristiche mappa" reads and sets ---
    // The settings of one axis.
    struct AxisProperties
    {
        int source = 1; // 0: numbered 1, 2, 3 ...; 1: read from the image ("Eprom")
        int address = -1;
        double factor = 1.0;
        double offset = 0.0;
        int decimals = 0;
        QString name; // name and unit are kept in the definition only
        QString unit;
    };
    // The settings the dialog shows and applies on OK.
    struct Properties
    {
        QString title;
        double factor = 1.0;
        double offset = 0.0;
        bool reciprocal = false;
        int decimals = 0;
        QString description; // description and unit are kept in the definition only
        QString unit;
        AxisProperties x;
        AxisProperties y;
    };
    // The settings as they apply now (names, units and the description from
    // the definition, empty without one).
    Properties properties() const;
    // The applied data organisations of the values and of an axis.
    int valueFormat() const { return m_zFormat; }
    int axisFormat(bool xAxis) const { return xAxis ? m_xFormat : m_yFormat; }
    // The organisations the values and an axis are read in now: the applied
    // ones, or those previewed while the dialog is open.
    int previewedValueFormat() const { return m_zReadFormat; }
    int previewedAxisFormat(bool xAxis) const { return xAxis ? m_xReadFormat : m_yReadFormat; }
    // Previews of the data organisations while the dialog is open: the window
    // reads its values, or an axis, in the previewed organisation. The preview
    // starts from the applied organisations (the values' kept within the
    // known codes), OK applies it, anything else reverts it. An organisation
    // other than the applied one in which the values, or an axis read from
    // the image, would run past the end of the image is refused: false, with
    // the reason in `refusal`, and nothing changes.
    void startFormatPreview();
    bool previewValueFormat(int organisation, QString* refusal = nullptr);
    bool previewAxisFormat(bool xAxis, int organisation, QString* refusal = nullptr);
    // The read organisations back to the applied ones; values and axes re-read.
    void revertFormatPreview();
    // An axis numbered 1, 2, 3 ... (source 0) or read from the image (1); with
    // a definition it is stored there and the definition is sent.
    void setAxisSource(bool xAxis, int source);
    // The dialog's address field of an axis, which shows the address taken
    // from the hex cursor while the dialog is open (null: none).
    void setAxisAddressField(bool xAxis, QLineEdit* field);
    // OK of the dialog: the previewed organisations become the applied ones,
    // the settings are taken (a non-empty title renames the window and is
    // sent; an axis read from the image takes the given address when it is 0
    // or more and is read again, a numbered axis is numbered), the definition
    // is updated (its values' organisation only when another one was chosen)
    // and sent, and the cells show their values plainly under the new
    // scaling. Refused as a whole (false, the reason in `refusal`, nothing
    // changed or sent) when a changed organisation or axis address would put
    // the values, or an axis read from the image, past the end of the image.
    bool applyProperties(const Properties& properties, QString* refusal = nullptr);

    // 2D chart.
    // Caption under the chart: "X" with the units of the definition.
    QString chartCaption() const;
    // The chart's picture of `rect`, prepared from the window's state; it
    // touches nothing but its painter (MapPlotCanvas paints it off the GUI thread).
    PlotDrawing chartDrawing(const QRect& rect) const;
    // The chart painted at once.
    void paintChart(QPainter& painter, const QRect& rect) const;
    void onChartClicked(const QPoint& position, Qt::KeyboardModifiers modifiers);
    void onChartRectSelected(const QRect& band, Qt::KeyboardModifiers modifiers);
    // Applies one picked cell to the table's selection (Shift extends, Ctrl toggles).
    void selectCell(int row, int column, Qt::KeyboardModifiers modifiers);

    // 3D surface.
    // The surface's picture of `rect`, prepared as chartDrawing is.
    PlotDrawing surfaceDrawing(const QRect& rect) const;
    void paintSurface(QPainter& painter, const QRect& rect) const;
    void onSurfaceClicked(const QPoint& position, Qt::KeyboardModifiers modifiers);
    void onSurfaceRectSelected(const QRect& band, Qt::KeyboardModifiers modifiers);
    // Screen point of a grid point on the surface canvas: heights of the shown
    // values, or of the current values for the hit tests.
    QPointF projectPoint(int row, int column) const;
    QPointF projectPointForHitTest(int row, int column) const;
    void rotateViewLeft();
    void rotateViewRight();
    void tiltViewUp();
    void tiltViewDown();
    void resetView();

signals:
    void mapValueChanged(int offset, ushort rawValue);
    void mapBlockChanged(int startOffset, QByteArray data);
    void xAxisCursorRequested();
    void yAxisCursorRequested();
    void mapNameChanged(int mapOffset, QString name);
    void mapDefinitionChanged(MapDefinition definition);

private:
    struct SurfaceFrame;
    // Where the current values stand on a plot page for its hit tests: the
    // page's plot area and one point per cell, row by row, with whether the
    // cell has a current value (the chart gives no point to one without, the
    // surface stands it on the floor). No points when the page has nothing
    // to hit.
    struct HitPoints
    {
        QRectF area;
        std::vector<QPointF> points;
        std::vector<bool> present;
    };
    HitPoints chartHitPoints() const;
    HitPoints surfaceHitPoints() const;
    // A page with a canvas and a map with values has something to hit.
    bool hasValuesToHit(const QWidget* canvas) const;
    // The cell whose point lies nearest a click inside the plot area (only
    // among cells with a value, when asked), and the square of its distance;
    // row -1 for a click elsewhere or a page with nothing to hit.
    struct NearestCell
    {
        int row = -1;
        int column = -1;
        double distance = std::numeric_limits<double>::infinity();
    };
    NearestCell nearestCell(const HitPoints& hits, const QPoint& position, bool withValueOnly) const;
    // A band dragged over a page selects the cells with a value whose points
    // lie in it (Shift and Ctrl add to the selection).
    void selectCellsInBand(const HitPoints& hits, const QRect& band, Qt::KeyboardModifiers modifiers);

    void buildInterface();
    // A text written into a cell: the value it stands for becomes the cell's current value.
    void onCellTextChanged(int row, int column);
    // Runs the "Caratteristiche mappa" dialog on the given tab (0 "Mappa", 1 "Asse X", 2 "Asse Y").
    void runPropertiesDialog(int tab);

    void setAxisAddress(bool xAxis, int address);
    // Read from the image at its address (when that fits), or numbered 1, 2, 3 ... for source 0.
    void updateAxisLabels(bool xAxis);
    // Why the values read in that organisation would not lie wholly inside
    // the image; empty when they do or when it is the applied organisation.
    QString valuesPlacementProblem(int organisation) const;
    // The same for an axis with that source, address and organisation; empty
    // also when it reads nothing from the image or nothing of it changes.
    QString axisPlacementProblem(bool xAxis, int source, int address, int organisation) const;
    // The labels of the X (column) or Y (row) header.
    void setAxisLabels(bool xAxis, const QStringList& labels);
    // Every cell with a value shows its current value plainly, under the scaling applied now.
    void showPlainValues();
    // An edit command (titled `title`) of a window whose values may not be
    // edited: a warning says why; true when the command is refused.
    bool editRefused(const QString& title);
    // Writes one element into the snapshot, the way the document receives it.
    void storeInSnapshot(qint64 index, quint16 raw);
    void sendValue(qint64 index, quint16 raw);
    void sendBlock(const QList<qint64>& indexes);
    void editSelectedCells(const std::function<quint16(quint16)>& newRaw);
    void restoreSelectedCells();
    void showSurfacePage();

    bool hasCell(int row, int column) const;
    const QList<quint16>& displayedValues() const;
    // Physical value of every cell of a list in storage order (0 where it has none).
    std::vector<double> physicalValues(const QList<quint16>& values) const;
    // The table's selected cells, row * columns + column.
    CellSelection::Mask selectedCellMask() const;
    // Applies a set of picked cells to the table's selection (band selections).
    void selectCells(const CellSelection::Mask& cells, int lastRow, int lastColumn,
                     Qt::KeyboardModifiers modifiers);
    SurfaceFrame surfaceFrame(const QRect& rect, bool hitTest) const;

    int m_rows = 0;
    int m_columns = 0;
    int m_mapOffset = -1;
    int m_xAxisAddress = -1;
    int m_yAxisAddress = -1;
    int m_headerAddress = -1;
    int m_pendingPropertiesTab = 0;
    QString m_title;
    MapDefinition m_definition;
    bool m_hasDefinition = false;
    QList<quint16> m_xAxisValues;
    QList<quint16> m_yAxisValues;
    QList<quint16> m_currentValues;
    QList<quint16> m_originalValues;
    QByteArray m_firmwareBytes;
    QPointer<QLineEdit> m_xAddressEdit;
    QPointer<QLineEdit> m_yAddressEdit;
    int m_zFormat = 1;
    int m_xFormat = 1;
    int m_yFormat = 1;
    int m_xSource = 1;
    int m_ySource = 1;
    int m_zReadFormat = 1;
    int m_xReadFormat = 1;
    int m_yReadFormat = 1;
    double m_factor = 1.0;
    double m_offset = 0.0;
    double m_xFactor = 1.0;
    double m_xOffset = 0.0;
    double m_yFactor = 1.0;
    double m_yOffset = 0.0;
    int m_xDecimals = 0;
    int m_yDecimals = 0;
    bool m_reciprocal = false;
    int m_decimals = 0;
    MapTableView* m_table = nullptr;
    MapTableModel* m_tableModel = nullptr;
    QStackedWidget* m_pages = nullptr;
    MapPlotCanvas* m_chartCanvas = nullptr;
    MapPlotCanvas* m_surfaceCanvas = nullptr;
    int m_viewRotation = 0;
    int m_viewTilt = 0;
    bool m_percentDisplay = false;
    bool m_showOriginalValues = false;
    bool m_colorDisplay = false;

    QButtonGroup* m_pageButtons = nullptr;
    QPushButton* m_surfaceButton = nullptr;
    std::function<QByteArray()> m_currentBytesProvider;
    QByteArray m_originalBytes;
    // Data organisation in which `m_originalValues` were read.
    int m_originalFormat = 1;
};
