#include "views/Hex2DView.h"

// The map windows of the 2D view arrive with the map window itself; until
// then these two do nothing.
void Hex2DView::createMapFromSelection()
{
}

void Hex2DView::openMapWindow(const MapDefinition& definition)
{
    Q_UNUSED(definition);
}
