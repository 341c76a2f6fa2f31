#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

// One calibration map inside a firmware image: where its values, axes and axis
// header lie, how its raw values are encoded and scaled, and its names and units.
// A plain value record, copied freely; texts and lists are implicitly shared.
struct MapDefinition
{
    // Where the definition came from: 0 made in the editor or read back from
    // JSON, 1 an A2L / DAMOS description file, 2 a WinOLS project. Not stored in JSON.
    int importSource = 0;

    QString name;
    QString description;
    QString comment;
    QString characteristicType;
    QString recordLayout;
    bool zColumnMajor = false;
    int rows = 0;
    int columns = 0;
    int mapOffset = -1;
    int xAxisOffset = -1;
    int yAxisOffset = -1;
    int headerOffset = -1;
    QList<quint16> xAxis;
    QList<quint16> yAxis;
    // Format codes: 0 8 bit, 1 16 bit low byte first, 2 16 bit high byte first, 3 32 bit.
    int dataType = 1;
    int xDataType = 1;
    int yDataType = 1;
    // 0: axis numbered 1, 2, 3 ...; 1: axis values read from the image ("Eprom").
    int xAxisSource = 1;
    int yAxisSource = 1;
    bool littleEndian = true;
    bool xLittleEndian = true;
    bool yLittleEndian = true;
    int zElementSize = 2;
    int xElementSize = 2;
    int yElementSize = 2;
    double factor = 1.0;
    double offset = 0.0;
    int decimals = 0;
    QString unit;
    QString compuMethod;
    QString xAxisName;
    QString xAxisDescription;
    QString xUnit;
    QString xCompuMethod;
    double xFactor = 1.0;
    double xOffsetFactor = 0.0;
    int xDecimals = 0;
    QString yAxisName;
    QString yAxisDescription;
    QString yUnit;
    QString yCompuMethod;
    double yFactor = 1.0;
    double yOffsetFactor = 0.0;
    int yDecimals = 0;
    double minimum = 0.0;
    double maximum = 0.0;
    double xMinimum = 0.0;
    double xMaximum = 0.0;
    double yMinimum = 0.0;
    double yMaximum = 0.0;

    // The members of one axis, for code that fills the X and the Y axis alike.
    struct AxisMembers
    {
        int& source; // xAxisSource / yAxisSource
        int& offset; // xAxisOffset / yAxisOffset
        QList<quint16>& values;
        int& dataType;
        bool& littleEndian;
        int& elementSize;
        QString& name;
        QString& description;
        QString& unit;
        QString& compuMethod;
        double& factor;
        double& offsetFactor;
        int& decimals;
    };
    AxisMembers xAxisMembers()
    {
        return {xAxisSource, xAxisOffset, xAxis,    xDataType, xLittleEndian, xElementSize, xAxisName,
                xAxisDescription, xUnit, xCompuMethod, xFactor, xOffsetFactor, xDecimals};
    }
    AxisMembers yAxisMembers()
    {
        return {yAxisSource, yAxisOffset, yAxis,    yDataType, yLittleEndian, yElementSize, yAxisName,
                yAxisDescription, yUnit, yCompuMethod, yFactor, yOffsetFactor, yDecimals};
    }

    // The 50 stored members, keyed by their names.
    QJsonObject toJson() const;
    // Starts from the defaults; a missing or mistyped member keeps its default.
    static MapDefinition fromJson(const QJsonObject& object);

    // The edits a map window made between two of its copies of a map, onto
    // this map as it is now. The window's choices (names, description,
    // comment, units, scaling, decimals; the values' organisation: data type,
    // element size and byte order; each axis: its source and address) that
    // differ between `before` and `after` are taken from `after`, each whole:
    // a choice of several members is taken with all of them when any of them
    // changed. An axis's values go with its source and address, or alone onto
    // a map that reads the axis where `after` does. Every other member stays.
    // True when this map changed.
    bool takeEdits(const MapDefinition& before, const MapDefinition& after);
};

// The values of an axis array: each element as a whole number (0 when it is
// not one), cut to its low 16 bits.
QList<quint16> axisValuesFromJson(const QJsonArray& array);

Q_DECLARE_METATYPE(MapDefinition)
