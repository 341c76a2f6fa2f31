#pragma once

#include <QDir>
#include <QDirIterator>
#include <QString>

// The real EDC16 Intel HEX image (about 9 MB once read) of the shared test
// data; empty when the data is absent.
inline QString edc16HexPath()
{
    QDirIterator it(QDir(QStringLiteral(TORVANE_REALDATA_DIR)).filePath(QStringLiteral("vw_edc16_edc17_hex")),
                    QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("EDC16")))
            return path;
    }
    return QString();
}
