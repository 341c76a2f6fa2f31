#pragma once

#include "mainwindow/Startup.h"

#include <QSettings>
#include <QString>
#include <QTemporaryDir>

// The editor's settings, in both formats, in a temporary folder of the test
// program's own for its lifetime, and the application named as the editor
// names itself at start-up. Made a member of the test object, it is in place
// before the first test runs; initTestCase checks isValid().
class TestSettings
{
public:
    TestSettings()
    {
        if (m_dir.isValid()) {
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
            QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
        }
        Startup::setApplicationIdentity();
    }
    TestSettings(const TestSettings&) = delete;
    TestSettings& operator=(const TestSettings&) = delete;

    // False when the folder could not be made; the settings are then not redirected.
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

// The settings the editor reads and writes.
inline QSettings editorSettings()
{
    return QSettings(QStringLiteral("Torvane"), QStringLiteral("Torvane"));
}
