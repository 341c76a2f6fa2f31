#include "views/MapTableView.h"

#include <QHeaderView>

namespace {

// A header whose thickness its owner may fix. A fixed thickness is its size
// hint: the table asks for the hint at every change of style, layout or
// labels, and measuring it would lay out the text of up to 200 labels.
class MapHeaderView : public QHeaderView
{
public:
    MapHeaderView(Qt::Orientation orientation, QWidget* parent)
        : QHeaderView(orientation, parent)
    {
    }

    QSize sizeHint() const override
    {
        if (orientation() == Qt::Horizontal && minimumHeight() == maximumHeight())
            return QSize(defaultSectionSize(), maximumHeight());
        if (orientation() == Qt::Vertical && minimumWidth() == maximumWidth())
            return QSize(maximumWidth(), defaultSectionSize());
        return QHeaderView::sizeHint();
    }
};

} // namespace

MapTableView::MapTableView(QWidget* parent)
    : QTableView(parent)
{
    // The same headers a table view makes for itself, apart from the size hint.
    auto* horizontal = new MapHeaderView(Qt::Horizontal, this);
    horizontal->setSectionsClickable(true);
    horizontal->setHighlightSections(true);
    setHorizontalHeader(horizontal);
    auto* vertical = new MapHeaderView(Qt::Vertical, this);
    vertical->setSectionsClickable(true);
    vertical->setHighlightSections(true);
    setVerticalHeader(vertical);
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit cellDoubleClicked(index.row(), index.column()); });
}

MapTableView::~MapTableView() = default;

int MapTableView::rowCount() const
{
    return model() ? model()->rowCount() : 0;
}

int MapTableView::columnCount() const
{
    return model() ? model()->columnCount() : 0;
}

int MapTableView::currentRow() const
{
    return currentIndex().row();
}

int MapTableView::currentColumn() const
{
    return currentIndex().column();
}

void MapTableView::setCurrentCell(int row, int column)
{
    if (model())
        setCurrentIndex(model()->index(row, column));
}

void MapTableView::setCurrentCell(int row, int column, QItemSelectionModel::SelectionFlags command)
{
    if (model() && selectionModel())
        selectionModel()->setCurrentIndex(model()->index(row, column), command);
}
