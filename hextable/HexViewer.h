#pragma once

#include <QByteArray>
#include <QPoint>
#include <QWidget>

#include <functional>

class HexModel;
class QKeyEvent;
class QModelIndex;
class QPainter;
class QRect;
class QScrollBar;
class QTableView;

// The "Text" page of a document: a table view over the document's HexModel,
// painted by a HexDelegate. Turns clicks, drags, double clicks and keys into
// model selections and requests, reports the visible byte range, paints its
// vertical scroll bar as a strip of where the image holds varied data, and
// carries the value commands of the table (restore, +1, -1, absolute, typed,
// percent) and its context menu. Bytes change only through the model's edit
// operations, one undo step per command.
class HexViewer : public QWidget
{
    Q_OBJECT

public:
    explicit HexViewer(QWidget* parent = nullptr);
    ~HexViewer() override;

    void loadData(const QByteArray& bytes);
    HexModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    // Where a paste writes: the start of the cell that holds the value last
    // clicked or pressed, or the start last set through setSelectionRange.
    int cursorOffset() const;

    void setDarkColorMode(bool on);
    void emitViewRange();
    int currentOffset() const;
    int topVisibleOffset() const;
    // Selects and centres the cell that holds `offset`; the page shown takes the keyboard.
    void goToOffset(int offset);
    void setActiveSavedMap(int mapOffset);
    void setSelectionRange(int start, int end);
    void centerOnSelection();
    void focusTable();
    // Gives the keyboard to the page of the document that is shown: the table
    // while this viewer is the page shown (or stands on no page stack), else
    // the page its stack shows in its place. Keys then never reach a hidden
    // table or its inline editor.
    void focusShownPage();
    QByteArray selectedBytes() const;
    bool writeBytesAtCursor(const QByteArray& bytes);
    void setColumnsPerRow(int n, int keepOffset);
    void updateColumnWidths();
    void setDecimalMode(bool on);
    void setDataWidth(int code);
    void setFloatMode(bool on);
    // The percent display ("%"), with value columns as wide as its widest text.
    void setPercentMode(bool on);

    // Value commands on the selection; each is one undo step. While the table
    // shows the original bytes only "Valore originale" writes.
    void restoreOriginalValues();
    void incrementSelection();
    void decrementSelection();
    void modifyAbsolute();
    void modifyPercent();
    void editSelectionValue();
    void showContextMenu(const QPoint& pos);

signals:
    void viewOffsetChanged(int offset);
    void viewRangeChanged(int startOffset, int endOffset);
    void rowOriginChangeRequested(int deltaBytes);
    void activeSavedMapChanged(int mapOffset);
    void createMapRequested(int startOffset, int endOffset);
    void openSavedMapRequested(int mapOffset);
    void deleteMapRequested(int mapOffset);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onVisibleRangeChanged();
    void onCellClicked(const QModelIndex& index);
    void onAddressClicked(const QModelIndex& index);
    void onCellDoubleClicked(const QModelIndex& index);
    void promptForAddress(const QModelIndex& index);
    bool handleTableKey(QKeyEvent* event);
    bool handleViewportMouse(QEvent* event);
    void paintScrollBar(QScrollBar* bar);
    void paintByteStrip(QPainter& painter, const QRect& track) const;
    void changeFormat(const std::function<void()>& change);
    void walkSelection(const std::function<quint32(quint32)>& change);
    quint32 maximumValue() const;
    void setCurrentCell(const QModelIndex& index);
    void restoreCurrentCell();

    QTableView* m_table = nullptr;
    HexModel* m_model = nullptr;
    int m_cursorOffset = 0;
    // The current cell's offset, and whether the table had it selected, while the model resets.
    int m_currentBeforeReset = -1;
    bool m_currentSelectedBeforeReset = false;
    bool m_dragging = false;
    int m_dragAnchor = -1;
    // While positive, scrolling made by the viewer itself reports no visible range.
    int m_quietScrolling = 0;
    QPoint m_scrollBarPointer{-1, -1};
    bool m_scrollBarHovered = false;
};
