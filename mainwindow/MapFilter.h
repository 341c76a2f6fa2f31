#pragma once

#include <QString>

struct MapDefinition;

// The texts of the maps filter: a map passes when every non-empty text occurs
// in the matching field of its definition (name, description, unit,
// COMPU_METHOD), compared case-insensitively as a plain substring.
struct MapFilter
{
    QString name;
    QString description;
    QString unit;
    QString compuMethod;

    // The four texts, each trimmed of surrounding white space: a text made of
    // spaces only counts as empty.
    static MapFilter fromTexts(const QString& name, const QString& description, const QString& unit,
                               const QString& compuMethod);

    // True when all four texts are empty: every map passes.
    bool isEmpty() const;
    bool matches(const MapDefinition& map) const;
};
