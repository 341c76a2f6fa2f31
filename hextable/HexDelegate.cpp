/*
 * Paints each hex table cell by its column and state, and edits values through a line editor.
 * paint copies the option, drops the focus frame and, when the delegate's darkColorMode property
 * is set, applies the dark palette. It then branches. With a model other than HexModel it paints a
 * plain cell. With a HexModel, column 0 is the address, column columnsPerRow()+1 is a bar chart of
 * the row's bytes, and any other column is a value cell painted by the first state that holds, in
 * this order: modified, inside a saved map, selected, plain. The editor methods copy the cell's
 * display text into the editor and pass the edited text to the model's setData under EditRole.
 */
#include "hextable/HexDelegate.h"

#include "firmware/HexModel.h"

#include <QLineEdit>
#include <QPainter>

#include <algorithm>

namespace {

const QColor DarkBackground(0x0C, 0x0F, 0x12);
const QColor DarkText(0xF5, 0xF5, 0xF5);
const QColor ModifiedHigher(0xDC, 0x28, 0x28);
const QColor ModifiedLower(0x23, 0xA0, 0x46);
const QColor SelectionFill(0x00, 0x78, 0xD7);
const QColor SelectionFrame(0x00, 0xAA, 0xFF);
const QColor SelectionEdge(0x00, 0x8C, 0xE6);
const QColor ActiveMapFrame(0xDC, 0x23, 0x23);

// Takes the colour by value, so the named constants stay unchanged. Used for the translucent
// selection band in the text column.
QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

// Sets the plain, highlighted and window text roles together, so the text comes out white
// whichever of them the style paints with. Used over filled cells.
void setWhiteText(QStyleOptionViewItem& option)
{
    option.palette.setColor(QPalette::Text, Qt::white);
    option.palette.setColor(QPalette::HighlightedText, Qt::white);
    option.palette.setColor(QPalette::WindowText, Qt::white);
}

// Draws a one-pixel rule on the cell's right edge. Callers draw it only after even-numbered
// columns, so value cells read in pairs (1–2, 3–4, ...). The cosmetic pen stays one device pixel
// wide under any painter transform.
void drawColumnSeparator(QPainter* painter, const QStyleOptionViewItem& option, bool dark)
{
    painter->save();
    QPen pen(dark ? DarkText : QColor(0xE1, 0xE1, 0xE1), 1);
    pen.setCosmetic(true);
    painter->setPen(pen);
    const int x = option.rect.right();
    painter->drawLine(x, option.rect.top(), x, option.rect.bottom());
    painter->restore();
}

} // namespace

HexDelegate::HexDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

void HexDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // The focus rectangle is never drawn; the selection and active-map frames mark cells instead.
    opt.state &= ~QStyle::State_HasFocus;

    // Read on every paint, so a property set on the delegate takes effect at the next repaint with
    // no other notification.
    const bool dark = property("darkColorMode").toBool();
    if (dark) {
        // The background is filled before any base paint, and the palette roles are repointed so
        // the style's own background and text follow the dark colours in every branch below.
        painter->fillRect(opt.rect, DarkBackground);
        opt.palette.setColor(QPalette::All, QPalette::Text, DarkText);
        opt.palette.setColor(QPalette::All, QPalette::WindowText, DarkText);
        opt.palette.setColor(QPalette::All, QPalette::Base, DarkBackground);
        opt.palette.setColor(QPalette::All, QPalette::AlternateBase, DarkBackground);
    }

    const auto* model = qobject_cast<const HexModel*>(index.model());
    // Any other model gets the stock painting plus the pair separators; none of the HexModel
    // states apply.
    if (!model) {
        QStyledItemDelegate::paint(painter, opt, index);
        if (index.column() % 2 == 0)
            drawColumnSeparator(painter, opt, dark);
        return;
    }

    const QRect rect = opt.rect;
    const int column = index.column();
    // Column layout: 0 is the address, 1..valueColumns hold the values, and valueColumns+1 is the
    // text column.
    const int valueColumns = model->columnsPerRow();

    // Address column: centred text and a double rule on the right.
    if (column == 0) {
        opt.displayAlignment = Qt::AlignCenter;
        QStyledItemDelegate::paint(painter, opt, index);
        painter->save();
        QPen pen(dark ? QColor(0xEB, 0xEB, 0xEB) : QColor(0xB9, 0xB9, 0xB9), 1);
        pen.setCosmetic(true);
        painter->setPen(pen);
        // Two vertical lines two pixels apart form the double rule that separates addresses from
        // values.
        const int x = rect.right();
        painter->drawLine(x, rect.top(), x, rect.bottom());
        painter->drawLine(x - 2, rect.top(), x - 2, rect.bottom());
        painter->restore();
        return;
    }

    // Text column: a bar per byte of the row, and the part of the selection in it.
    if (column == valueColumns + 1) {
        painter->save();
        painter->fillRect(rect, opt.palette.brush(QPalette::Base));
        const QByteArray& bytes = model->currentData();
        // n is the row's byte count: 16 columns of 2-byte values give n = 32 bars.
        const qint64 n = qint64(valueColumns) * model->bytesPerValue();
        const qint64 rowStart = model->offsetForIndex(index);
        const int left = rect.left() + 8;
        const int plotWidth = rect.width() - 10;
        const int plotHeight = rect.height() - 4;
        const int plotTop = rect.top() + 2;
        const int base = rect.bottom() - 2;
        if (n > 0 && plotWidth > 0 && plotHeight > 0) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(opt.palette.brush(QPalette::Text));
            // Maps byte i to a pixel by integer division, so bar edges land on whole pixels and
            // neighbouring bars share edges. For example, plotWidth 128 with n 32 gives bars 4
            // pixels wide.
            const auto xAt = [&](qint64 i) { return left + int(i * plotWidth / n); };
            for (qint64 i = 0; i < n; ++i) {
                const qint64 p = rowStart + i;
                // Bytes past the data (a short last row) or before it draw no bar.
                if (p < 0 || p >= bytes.size())
                    continue;
                const int value = uchar(bytes.at(p));
                // Height scales the byte to the plot height, and zero still draws a one-pixel bar,
                // so every present byte shows. For example, value 128 with plotHeight 16 gives
                // int(8.03) = 8.
                const int h = std::max(int(value / 255.0 * plotHeight), 1);
                const int w = std::max(xAt(i + 1) - xAt(i), 1);
                painter->drawRect(QRect(xAt(i), base - h + 1, w, h));
            }
            const int start = model->selectionStart();
            const int end = model->selectionEnd();
            // The selection is clipped to this row's bytes [rowStart, rowStart + n). It is drawn
            // only when the clipped range is non-empty, as a translucent band with a 2-pixel line
            // at each end.
            if (start < end) {
                const qint64 a = std::max<qint64>(start, rowStart);
                const qint64 b = std::min<qint64>(end, rowStart + n);
                if (b > a) {
                    const int xa = xAt(a - rowStart);
                    const int xb = xAt(b - rowStart);
                    painter->fillRect(QRect(xa, plotTop, std::max(xb - xa, 1), plotHeight),
                                      withAlpha(SelectionFrame, 70));
                    QPen edge(SelectionEdge, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
                    painter->setPen(edge);
                    painter->setBrush(Qt::NoBrush);
                    painter->drawLine(xa, plotTop, xa, plotTop + plotHeight - 1);
                    painter->drawLine(xb, plotTop, xb, plotTop + plotHeight - 1);
                }
            }
        }
        painter->restore();
        return;
    }

    // Value columns, by priority.
    const int offset = model->offsetForIndex(index);
    const int size = model->bytesPerValue();
    const bool selected = model->isSelected(offset, size);

    // Modified cells come first. The fill shows whether the value now compares higher or lower
    // than the original, and an equal comparison leaves no fill. A selected modified cell keeps
    // its fill and gets an inset frame instead of the selection fill.
    if (model->isModified(offset, size)) {
        const int compared = model->compareWithOriginal(offset, size);
        if (compared > 0)
            painter->fillRect(rect, ModifiedHigher);
        else if (compared < 0)
            painter->fillRect(rect, ModifiedLower);
        if (selected) {
            painter->save();
            painter->setPen(QPen(SelectionFrame, 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(rect).adjusted(1, 1, -1, -1));
            painter->restore();
        }
        // Clearing the selected state stops the base paint from covering the fill with the style's
        // highlight.
        opt.state &= ~QStyle::State_Selected;
        setWhiteText(opt);
        QStyledItemDelegate::paint(painter, opt, index);
        return;
    }

    // Saved-map cells get a translucent tint. When such a cell is also selected, the selection
    // fill goes over the tint and the text is painted a second time in white on top of it.
    if (model->overlapsSavedMap(offset, size)) {
        painter->fillRect(rect, QColor(0x46, 0x82, 0xDC, 55));
        opt.state &= ~QStyle::State_Selected;
        QStyledItemDelegate::paint(painter, opt, index);
        if (selected) {
            painter->fillRect(rect, SelectionFill);
            QStyleOptionViewItem white(opt);
            setWhiteText(white);
            QStyledItemDelegate::paint(painter, white, index);
        }
        // The frame is drawn only in cells of the active map. Each edge flag draws a 3-pixel line
        // along that side, inset by one pixel, so the cells' lines join into one outline around
        // the map. Antialiasing is off so the lines stay sharp.
        const int active = model->activeMapOffset();
        if (active >= 0 && model->savedMapAt(offset, size) == active) {
            const HexModel::MapCellEdges edges = model->savedMapEdgesAt(offset, size);
            if (edges.inMap) {
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing, false);
                QPen pen(ActiveMapFrame, 3);
                pen.setCosmetic(true);
                painter->setPen(pen);
                if (edges.top)
                    painter->drawLine(rect.left(), rect.top() + 1, rect.right(), rect.top() + 1);
                if (edges.bottom)
                    painter->drawLine(rect.left(), rect.bottom() - 1, rect.right(), rect.bottom() - 1);
                if (edges.left)
                    painter->drawLine(rect.left() + 1, rect.top(), rect.left() + 1, rect.bottom());
                if (edges.right)
                    painter->drawLine(rect.right() - 1, rect.top(), rect.right() - 1, rect.bottom());
                painter->restore();
            }
        }
        return;
    }

    // A plain selected cell gets a solid fill with white text, and the style's own highlight is
    // suppressed.
    if (selected) {
        painter->fillRect(rect, SelectionFill);
        opt.state &= ~QStyle::State_Selected;
        setWhiteText(opt);
        QStyledItemDelegate::paint(painter, opt, index);
        return;
    }

    // A value cell in no special state is painted normally; only these cells and the fallback get
    // the pair separators.
    QStyledItemDelegate::paint(painter, opt, index);
    if (column % 2 == 0)
        drawColumnSeparator(painter, opt, dark);
}

QWidget* HexDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Frameless and centred, so the editor looks like the cell text it replaces.
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setAlignment(Qt::AlignCenter);
    return editor;
}

void HexDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line)
        return;
    // The editor starts with the cell's display text, all selected so that typing replaces it. An
    // invalid index gives an empty editor.
    line->setText(index.isValid() ? index.data(Qt::DisplayRole).toString() : QString());
    line->selectAll();
}

void HexDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line || !model)
        return;
    // The text is passed unparsed; what the model accepts or refuses is decided by its setData.
    model->setData(index, line->text(), Qt::EditRole);
}

void HexDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                       const QModelIndex&) const
{
    // The editor covers exactly the cell's rectangle.
    editor->setGeometry(option.rect);
}
