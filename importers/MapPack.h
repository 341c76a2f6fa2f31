#pragma once

#include "firmware/MapDefinition.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Contents of a map-pack file: map definitions bound to one firmware image by
// its size and SHA-256 digest.
struct MapPack
{
    QList<MapDefinition> maps;
    qint64 firmwareSize = 0;
    QByteArray firmwareSha256; // raw digest bytes
    int formatVersion = 0;
    QString error; // message of the last failed read
};

// Raw 32-byte SHA-256 digest of the bytes.
QByteArray sha256Bytes(const QByteArray& data);

// Writes the maps with the identity of the firmware bytes. A failed write leaves
// an existing file whole; `error` (may be null) receives the message, and
// `written` (may be null) the bytes of a pack written whole.
bool writeMapPack(const QString& path, const QList<MapDefinition>& maps, const QByteArray& firmware,
                  QString* error, QByteArray* written = nullptr);

// Reads and checks a map pack; on failure pack->error holds the message.
bool readMapPack(const QString& path, MapPack* pack);

// True when the pack was made for exactly these bytes (size, then digest).
bool mapPackMatchesFirmware(const MapPack& pack, const QByteArray& firmware);
