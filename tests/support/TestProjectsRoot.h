#pragma once

#include "projects/ProjectStore.h"

#include <QTemporaryDir>
#include <QtGlobal>

// Puts the projects root into a fresh temporary folder for its lifetime, so
// that no test ever reads or writes the user's own projects. The root itself
// ("<temporary folder>/Projects") does not exist until something creates it.
class TestProjectsRoot
{
public:
    TestProjectsRoot()
    {
        if (!m_dir.isValid())
            qFatal("TestProjectsRoot: no temporary folder");
        ProjectStore::setProjectsRoot(path());
    }
    // The root in use before comes back (an enclosing TestProjectsRoot's).
    ~TestProjectsRoot() { ProjectStore::setProjectsRoot(m_previous); }
    TestProjectsRoot(const TestProjectsRoot&) = delete;
    TestProjectsRoot& operator=(const TestProjectsRoot&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path() + QStringLiteral("/Projects"); }

private:
    QString m_previous = ProjectStore::projectsRoot();
    QTemporaryDir m_dir;
};
