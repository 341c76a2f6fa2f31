#pragma once

#include <QStyledItemDelegate>

// Paints the cells of the hex table: the address column with its double rule,
// the text column as a bar chart of the row's bytes with the selection, and
// the value cells coloured by their state (modified higher or lower, inside a
// saved map with the active map's frame, selected, plain). Edits values in a
// frameless line editor whose text goes to the model's setData.
//
// The dynamic bool property "darkColorMode" (absent = false) switches to the
// dark cell colours.
class HexDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit HexDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};
