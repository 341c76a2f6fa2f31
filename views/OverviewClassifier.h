#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>
#include <QRgb>

#include <cstdint>

// Classifies the one-pixel columns of the 2D view's overview strip. Each
// column stands for one slice of the image; slices whose bytes vary in a
// moderate, structured way (the look of calibration tables) get a colour from
// blue to red by their level and spread, while flat fill, all-zero or all-0xFF
// slices and slices in a noisy neighbourhood (code, packed data) stay dark.
//
// The static functions are the rule itself; an instance keeps the result of
// one image between repaints and recomputes only the columns whose bytes
// changed, so that a repaint never walks the whole image again. The cached
// result is always the one the static `classify` would give.
class OverviewClassifier
{
public:
    // Colour of a column that shows the background (no structure).
    static constexpr QRgb NoColour = 0;

    // Bytes [begin, end) of column `column` out of `columns` for an image of
    // `size` bytes (size > 0); several columns may share one byte.
    struct ByteRange
    {
        qint64 begin = 0;
        qint64 end = 0;
    };
    static ByteRange columnBytes(int column, int columns, qint64 size);

    // Statistics test of one slice: its colour when it is a candidate, else NoColour.
    static QRgb candidateColour(const uchar* data, qint64 begin, qint64 end);

    // Whether a slice looks like noise: cut into eight parts, most of the parts
    // span most of the element value range.
    static bool isRough(const uchar* data, qint64 begin, qint64 end, int elementSize, bool littleEndian);

    // The whole strip computed from scratch: one colour per column, NoColour
    // where the background shows.
    static QVector<QRgb> classify(const QByteArray& bytes, int columns, int elementSize, bool littleEndian);

    // Cached form. `colours` returns the strip of `bytes`; the caller reports
    // every change of the bytes with `bytesChanged` (or `reset` for a new image).
    void reset();
    void bytesChanged(qint64 begin, qint64 end);
    const QVector<QRgb>& colours(const QByteArray& bytes, int columns, int elementSize, bool littleEndian);

private:
    enum RoughState : quint8 { RoughUnknown, RoughNo, RoughYes };

    // The strip from the candidate colours: a candidate is painted unless at
    // least seven of the nine columns around it exist and are rough. Rough
    // states still unknown are computed on the way and kept in `rough`.
    static void decide(const uchar* data, qint64 size, int columns, int elementSize, bool littleEndian,
                       const QVector<QRgb>& candidates, QVector<quint8>& rough, QVector<QRgb>& result);

    bool m_valid = false;
    qint64 m_size = -1;
    int m_columns = 0;
    int m_elementSize = 0;
    bool m_littleEndian = true;
    QVector<QRgb> m_candidates;   // per column: candidate colour or NoColour
    QVector<quint8> m_rough;      // per column: RoughState
    QVector<QRgb> m_result;       // per column: what the strip shows
    bool m_resultValid = false;
    QVector<QPair<qint64, qint64>> m_dirty; // changed byte ranges since the last call
};
