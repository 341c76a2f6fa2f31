#pragma once

#include <QDir>
#include <QString>

// Real files written by others live outside the repository; tests that use
// them skip when the folder is absent.
inline QString realDataPath(const QString& relative)
{
    const QString path = QDir(QStringLiteral(TORVANE_REALDATA_DIR)).filePath(relative);
    return QFileInfo::exists(path) ? path : QString();
}

#define REALDATA_OR_SKIP(var, relative)                                                                          \
    const QString var = realDataPath(relative);                                                                  \
    if (var.isEmpty())                                                                                           \
        QSKIP("real test data not present: " relative);

inline QString testDataPath(const QString& relative)
{
    return QDir(QStringLiteral(TORVANE_TESTDATA_DIR)).filePath(relative);
}
