// Another editor saving a version into a project, for the tests of two
// editors on one projects folder: the very writing of the editor's save
// (ProjectSave), under the project's lock, in a process of its own.
//
//   ProjectSaveHelper <project> <version folder> <image file> <version name> <map name> [stop|pause <step>]
//
// The version gets the image and one map of that name. "stop <step>" ends the
// process at once when the save reaches that step (ProjectStore::SaveStep, as
// a number), as a killed editor would: its lock stays behind. "pause <step>"
// writes "pausa" to the standard output there and goes on when a line comes
// on the standard input. Exit codes: 0 saved, 1 the save failed, 2 the
// lock was not taken, 3 stopped, 4 wrong arguments.
#include "projects/ProjectLock.h"
#include "projects/ProjectSave.h"
#include "projects/ProjectStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6 && args.size() != 8)
        return 4;
    QFile imageFile(args.at(3));
    if (!imageFile.open(QIODevice::ReadOnly))
        return 4;
    ProjectSave::Version version;
    version.image = imageFile.readAll();
    version.name = args.at(4);
    version.modified = true;
    MapDefinition map;
    map.name = args.at(5);
    map.mapOffset = 0;
    map.rows = 1;
    map.columns = 1;
    version.maps = {map};

    if (args.size() == 8) {
        const bool stop = args.at(6) == QLatin1String("stop");
        bool ok = false;
        const int at = args.at(7).toInt(&ok);
        if (!ok || (!stop && args.at(6) != QLatin1String("pause")))
            return 4;
        ProjectStore::setStepHook([stop, at](ProjectStore::SaveStep step) {
            if (int(step) != at)
                return;
            if (stop)
                std::_Exit(3); // no clean-up at all: the lock and the half-done work stay
            std::cout << "pausa" << std::endl;
            std::string line;
            std::getline(std::cin, line);
        });
    }

    ProjectLock lock(args.at(1));
    if (!lock.tryLock(ProjectLock::WriterWait))
        return 2;
    return ProjectSave::writeVersion(lock, args.at(2), version) ? 0 : 1;
}
