/*
 * Decides whether a map definition passes the filter texts. fromTexts trims them once, and matches
 * joins the four field tests with AND.
 */
#include "mainwindow/MapFilter.h"

#include "firmware/MapDefinition.h"

namespace {

bool passes(const QString& field, const QString& wanted)
{
    // An empty wanted text passes any field, even an empty one; "bar" passes the unit "mbar".
    return wanted.isEmpty() || field.contains(wanted, Qt::CaseInsensitive);
}

} // namespace

MapFilter MapFilter::fromTexts(const QString& name, const QString& description, const QString& unit,
                               const QString& compuMethod)
{
    MapFilter filter;
    filter.name = name.trimmed();
    filter.description = description.trimmed();
    filter.unit = unit.trimmed();
    filter.compuMethod = compuMethod.trimmed();
    return filter;
}

bool MapFilter::isEmpty() const
{
    return name.isEmpty() && description.isEmpty() && unit.isEmpty() && compuMethod.isEmpty();
}

bool MapFilter::matches(const MapDefinition& map) const
{
    return passes(map.name, name) && passes(map.description, description) && passes(map.unit, unit)
        && passes(map.compuMethod, compuMethod);
}
