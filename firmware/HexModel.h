#pragma once

#include "firmware/HexEdit.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QList>

#include <vector>

struct MapDefinition;

// The table model behind the "Text" page of a document: the current (edited)
// and the original bytes of the image, shown as rows of an address column, a
// run of value columns and a text column. Values are shown in hexadecimal or
// decimal, as 8, 16 or 32 bit integers, as 32-bit floats or as the percent
// difference to the original, in a chosen or guessed byte order.
//
// Every change of the current bytes goes through the edit operations below,
// which keep an undo history and end with dataModified(whole buffer).
//
// Offsets are byte positions in the current bytes; -1 means none; selections
// and saved-map ranges are inclusive.
class HexModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The byte ranges of one saved map (inclusive; -1, -1 when absent).
    // zStart is the map offset and the region's key.
    struct SavedMapRegion
    {
        int zStart = -1;
        int zEnd = -1;
        int xStart = -1;
        int xEnd = -1;
        int yStart = -1;
        int yEnd = -1;
        int headerStart = -1;
        int headerEnd = -1;

        bool operator==(const SavedMapRegion& other) const
        {
            return zStart == other.zStart && zEnd == other.zEnd && xStart == other.xStart && xEnd == other.xEnd
                && yStart == other.yStart && yEnd == other.yEnd && headerStart == other.headerStart
                && headerEnd == other.headerEnd;
        }
        bool operator!=(const SavedMapRegion& other) const { return !(*this == other); }
    };

    // Which outline edges of the active map pass along one value cell.
    struct MapCellEdges
    {
        bool inMap = false;
        bool top = false;
        bool bottom = false;
        bool left = false;
        bool right = false;
    };

    explicit HexModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Layout.
    QModelIndex cellIndexForOffset(int offset) const;
    QModelIndex indexForOffset(int offset) const;
    int offsetForIndex(const QModelIndex& index) const;
    // Where the value cell that holds the byte at `offset` (0 or more)
    // begins; before 0 for the first cell of rows that start before the image.
    qint64 cellStartOf(int offset) const;

    // Data source.
    void loadData(const QByteArray& bytes);
    const QByteArray& currentData() const { return m_current; }
    const QByteArray& originalData() const { return m_original; }

    // Display settings.
    bool isDecimalMode() const { return m_decimalMode != 0; }
    int dataWidth() const { return m_dataWidth; }
    bool isFloat32() const { return m_float32; }
    bool isPercentMode() const { return m_percentMode; }
    bool isShowOriginal() const { return m_showOriginal; }
    // Whether a value written now is what the table shows: not while it shows
    // the original bytes. Typing and the value commands write only then.
    bool showsWrittenValues() const { return !m_showOriginal; }
    int columnsPerRow() const { return m_columnsPerRow; }
    int rowOrigin() const { return m_rowOrigin; }
    bool isBigEndian() const { return m_bigEndian != 0; }
    bool isByteOrderSet() const { return m_byteOrderSet != 0; }
    bool effectiveBigEndian() const;
    int bytesPerValue() const;
    int bytesPerRow() const;

    void setDecimalMode(bool on);
    void setFloat32(bool on);
    void setPercentMode(bool on);
    void setShowOriginal(bool on);
    void setBigEndian(int bigEndian);
    void setByteOrderSet(int set);
    void setDataWidth(int code);
    void setColumnsPerRow(int n);
    void setRowOrigin(int offset);

    // The byte-order guess on a buffer: true for big-endian. Reads at most the
    // first 4096 bytes.
    static bool guessBigEndian(const QByteArray& bytes);
    // The guess on the current bytes (remembered until those first bytes change).
    bool guessBigEndian() const;

    // Selection. A linear selection lies on whole value cells: it is widened
    // to the cells that hold its first and last bytes when it is set and when
    // the layout changes (a cell that starts before offset 0 holds no whole
    // value and is left out).
    void setSelection(int a, int b);
    void setBlockSelection(int anchor, int offset);
    int selectionStart() const { return m_selectionStart; }
    int selectionEnd() const { return m_selectionEnd; }
    bool isBlockSelection() const { return m_blockSelection; }
    bool isSelected(int offset, int length) const;
    QByteArray bytesBetween(int a, int b) const;
    QByteArray originalSelectionBytes() const;

    // Saved maps.
    void addSavedMap(const SavedMapRegion& region);
    void removeSavedMap(int mapOffset);
    const QList<SavedMapRegion>& savedMaps() const { return m_savedMaps; }
    void setActiveMapOffset(int mapOffset);
    int activeMapOffset() const { return m_activeMapOffset; }
    int savedMapAt(int offset, int length) const;
    bool overlapsSavedMap(int offset, int length) const;
    MapCellEdges savedMapEdgesAt(int offset, int length) const;

    // The region of a map as given to the model by the main window: values,
    // axes stored in the image and the header. Computed in 64 bits and clipped
    // to an image of imageSize bytes; a range that lies wholly outside the
    // image is absent, while zStart always keeps the map offset (the key).
    static SavedMapRegion regionForMap(const MapDefinition& map, qint64 imageSize);
    // The same for maps read from a map pack: element sizes below 1 fall back
    // to 2 (values) or to the values' size (axes); no header range.
    static SavedMapRegion regionForMapPack(const MapDefinition& map, qint64 imageSize);

    // Modified marks: a byte is modified when it differs from the original
    // byte or lies at or past the original's end.
    bool isModified(int offset, int length) const;
    int compareWithOriginal(int offset, int length) const;

    // Changing the bytes; each accepted operation is one undo step.
    bool applyEdit(int offset, const QByteArray& bytes);
    bool writeSelection(const QByteArray& bytes);
    bool fillSelection(uint value);
    bool undo();
    bool redo();
    const QList<HexEdit>& undoList() const { return m_undoList; }
    const QList<HexEdit>& redoList() const { return m_redoList; }
    // Replaces the current bytes (any size) without a history step.
    void setCurrentData(const QByteArray& bytes);

signals:
    void dataModified(QByteArray data);
    void selectionChanged(int startOffset, int endOffset);

private:
    // One stretch of offsets with the first region (in list order) that covers it.
    struct RegionSegment
    {
        qint64 start = 0;  // the stretch runs up to the next segment's start
        int anyRegion = -1;  // any present range (values, axes, header)
        int edgeRegion = -1; // values, or the axis block of a region with an axis
    };

    qint64 firstRowStart() const;
    qint64 rowStartOf(int row) const;
    void emitWholeTable();
    void relayOutBlockSelection();
    void layOutLinearSelection(int start, int end);
    QString valueText(const QByteArray& source, qint64 offset) const;
    QString percentText(qint64 offset) const;
    QByteArray encodeValue(quint32 value) const;
    void writeStep(int offset, const QByteArray& bytes, const QModelIndex& editedIndex);
    void pushStep(const HexEdit& edit);
    void invalidateGuess(qint64 firstOffset);
    void ensureRegionIndex() const;
    int firstRegionIn(qint64 first, qint64 last, bool edgeOnly) const;
    void rebuildRegionKeys();

    QByteArray m_current;
    QByteArray m_original;
    int m_decimalMode = 0;
    int m_dataWidth = 0;
    bool m_float32 = false;
    bool m_showOriginal = false;
    bool m_percentMode = false;
    int m_bigEndian = 0;
    int m_byteOrderSet = 0;
    int m_selectionStart = -1;
    int m_selectionEnd = -1;
    bool m_blockSelection = false;
    int m_blockRowMin = -1;
    int m_blockRowMax = -1;
    int m_blockColumnMin = -1;
    int m_blockColumnMax = -1;
    QList<HexEdit> m_undoList;
    QList<HexEdit> m_redoList;
    int m_columnsPerRow = 8;
    int m_rowOrigin = 0;
    QList<SavedMapRegion> m_savedMaps;
    int m_activeMapOffset = -1;

    QHash<int, int> m_regionByStart; // zStart -> position in m_savedMaps
    mutable std::vector<RegionSegment> m_regionSegments;
    mutable bool m_regionIndexDirty = false;
    mutable int m_guessCache = -1; // -1 unknown, 0 little-endian, 1 big-endian
};
