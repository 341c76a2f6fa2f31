#pragma once

#include "firmware/MapDefinition.h"
#include "importers/OlsAxisDescriptor.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// Reader of WinOLS project files (signature text "WinOLS File"). It takes out
// the firmware image that a project carries at its end, decides the byte order
// from the ECU maker named in the header and finds calibration maps by searching
// the raw bytes for fixed anchors, accepting what follows only when a chain of
// plausibility tests holds. It never throws and never shows anything: failures
// come back as an Italian text in the result.
//
// A scope of free functions without object state. `parse` is a pure function of
// the file's bytes apart from the calling thread's table of conversion names,
// which it rebuilds on every call, so parses may run on several pool threads
// at once.
namespace OLSParser {

struct Result
{
    bool isWinOls = false;       // the signature check passed
    bool byteOrderKnown = false; // the maker's name (or the record scan) decided the byte order
    bool littleEndian = true;    // false for Marelli projects
    QString manufacturer;        // "Marelli", "Bosch" or empty
    QByteArray firmware;         // the embedded firmware image
    QString projectName;         // complete base name of the opened file
    QList<MapDefinition> maps;   // in the order they were found
    QString error;               // one Italian message when the parse stopped or found nothing
};

// Reads the whole file and returns what it holds. isWinOls false: the file was
// refused (error says why). isWinOls true and no firmware: the firmware size was
// not found (error says so). Otherwise the project was read; maps may be empty
// and error is set only when a whole search path ended without maps.
Result parse(const QString& fileName);

// A map as every WinOLS reader starts it: the defaults of MapDefinition with
// importSource 2.
MapDefinition mapTemplate();

// Data-type code of an element size of 1, 2 or 4 bytes: 0, 1 and 3; when the
// code follows the byte order, 2 bytes give 2 for a big-endian project.
int dataTypeFor(int elementSize, bool followByteOrder = false, bool littleEndian = true);

// Rebuilds the calling thread's table from conversion identifiers (typically
// "RATIONALFUNCTION_" and a number) to the readable text stored before them.
void collectConversionNames(const QByteArray& file);

// Readable name of a conversion: its entry in the calling thread's table, else
// the fallback unless that is itself an identifier or "Conversion method", else
// an empty text.
QString conversionDisplayName(const QString& conversionId, const QString& fallback);

// The label that best names the bytes just before `end`: the length-prefixed
// text in [start, end) that ends nearest to `end` (within 320 bytes), trimmed;
// an empty text when there is none.
QString findNameBefore(const QByteArray& file, qint64 end, qint64 start, const QString& fallback);

// Reads a u32 byte count and that many bytes of text at pos (UTF-8, or Latin-1
// when the bytes are not valid UTF-8), then skips one zero byte when present.
// pos advances past what was read (past the count even when the text does not fit).
bool readLengthPrefixedString(const QByteArray& file, qint64& pos, QString& out);

// 2 to 300 printable ASCII bytes with at least one letter.
bool isPlausibleName(QByteArrayView bytes);

// First axis descriptor (name, unit, scaling, address, element size) in the
// window [start, end) whose address lies in the firmware.
bool readAxisDescriptor(const QByteArray& file, qint64 start, qint64 end, quint32 firmwareSize,
                        OlsAxisDescriptor& out);

// Maps of the records marked "Conversion method" (projects that are not Bosch
// projects), appended to result.maps.
void readConversionMethodRecords(const QByteArray& file, quint32 firmwareSize, Result& result);

} // namespace OLSParser
