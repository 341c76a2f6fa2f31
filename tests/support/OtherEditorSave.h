#pragma once

// Another editor saving a version into a project while the test's own editor
// works on the same projects folder: the editor's own writing of a save, in a
// process of its own (ProjectSaveHelper), run whole, stopped part-way or
// killed at one of its steps.
#include "projects/ProjectStore.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class OtherEditorSave
{
public:
    // A save of `image` with one map named `mapName` as the version
    // `versionName` into `versionFolder` of the project `project`.
    OtherEditorSave(const QString& project, const QString& versionFolder, const QByteArray& image,
                    const QString& versionName, const QString& mapName)
    {
        const QString imagePath = m_dir.filePath(QStringLiteral("image.bin"));
        QFile file(imagePath);
        if (file.open(QIODevice::WriteOnly))
            file.write(image);
        m_arguments = {project, versionFolder, imagePath, versionName, mapName};
    }
    ~OtherEditorSave()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(Wait);
        }
    }
    OtherEditorSave(const OtherEditorSave&) = delete;
    OtherEditorSave& operator=(const OtherEditorSave&) = delete;

    // The save run to its end: its exit code (0 saved, 1 failed, 2 the lock
    // was not taken), -1 when it did not end.
    int run()
    {
        launch({});
        return finish();
    }
    // The save killed as it reaches `step`: true when it ended so, leaving
    // its lock and its half-done work behind.
    bool killAt(ProjectStore::SaveStep step)
    {
        launch({QStringLiteral("stop"), QString::number(int(step))});
        return finish() == 3;
    }
    // The save started and stopped at `step`, where it waits (holding the
    // project's lock) until resume(); false when it did not get there.
    bool pauseAt(ProjectStore::SaveStep step)
    {
        launch({QStringLiteral("pause"), QString::number(int(step))});
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(Wait))
                return false;
        }
        return m_process.readLine().trimmed() == "pausa";
    }
    // A save stopped by pauseAt goes on; its exit code as run() gives it.
    int resume()
    {
        goOn();
        return finish();
    }
    // A save stopped by pauseAt goes on by itself; finish() waits for its end.
    void goOn()
    {
        m_process.write("\n");
        m_process.waitForBytesWritten(Wait);
    }
    // Waits for the end of the save; its exit code as run() gives it.
    int finish()
    {
        if (!m_process.waitForFinished(Wait) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

private:
    static constexpr int Wait = 60000;

    void launch(const QStringList& extra)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TORVANE_PROJECT_SAVE_HELPER), m_arguments + extra);
        m_process.waitForStarted(Wait);
    }

    QTemporaryDir m_dir;
    QStringList m_arguments;
    QProcess m_process;
};
