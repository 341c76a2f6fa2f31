// Saving a big document into its project and listing a full projects folder.
#include "firmware/Firmware.h"
#include "firmware/MapDefinition.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MainWindow.h"
#include "projects/OpenProjectDialog.h"
#include "projects/ProjectStore.h"

#include <QAction>
#include <QDir>
#include <QJsonDocument>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

namespace {

QAction* saveEntry(MainWindow& window)
{
    for (QAction* menu : window.menuBar()->actions()) {
        if (!menu->menu())
            continue;
        for (QAction* action : menu->menu()->actions()) {
            if (action->text() == QLatin1String("Salva"))
                return action;
        }
    }
    return nullptr;
}

// An unchanged save of an 8 MB image with N maps: project.json, the
// original image, its map pack and version.json, each written whole.
void BM_SaveProject8MB(benchmark::State& state)
{
    QTemporaryDir dir;
    ProjectStore::setProjectsRoot(dir.filePath(QStringLiteral("Projects")));
    {
        MainWindow window;
        auto* firmware = new Firmware;
        std::vector<std::uint8_t> bytes(8u * 1024 * 1024);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::uint8_t(i * 7 + (i >> 9));
        firmware->setData(bytes);
        firmware->setFilePath("/bench/edc17.bin");
        QList<MapDefinition> maps;
        for (int i = 0; i < state.range(0); ++i) {
            MapDefinition map;
            map.name = QStringLiteral("Map %1").arg(i);
            map.mapOffset = i * 4096;
            map.rows = 16;
            map.columns = 16;
            maps.append(map);
        }
        window.createDocumentFromFirmware(firmware, maps);
        DocumentState* record = window.activeDocument();
        QAction* save = saveEntry(window);
        if (!record || !save) {
            state.SkipWithError("no document or no Salva entry");
        } else {
            for (auto _ : state) {
                record->modified = true;
                save->trigger();
                if (record->modified)
                    state.SkipWithError("save failed");
            }
        }
    }
    ProjectStore::setProjectsRoot(QString());
}
BENCHMARK(BM_SaveProject8MB)->Arg(0)->Arg(2000)->Unit(benchmark::kMillisecond);

// `count` saved projects under `root`, each "project.json" as a save writes
// it, with a 2000-character note.
void makeProjects(const QString& root, int count)
{
    ProjectInfo info;
    info.vehicleBrand = QStringLiteral("Audi");
    info.notes = QString(2000, QLatin1Char('n'));
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QStringLiteral("/Project %1").arg(i);
        QDir().mkpath(folder);
        ProjectStore::writeRecord(folder + QStringLiteral("/project.json"),
                                  ProjectStore::projectRecord(info, QByteArray::number(i), QStringLiteral("t")));
    }
}

// The open-project list of 500 projects.
void BM_ListProjects500(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Projects"));
    makeProjects(root, 500);
    for (auto _ : state) {
        const QList<ProjectSummary> projects = ProjectStore::listProjects(root);
        if (projects.size() != 500)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(projects.constData());
    }
}
BENCHMARK(BM_ListProjects500)->Unit(benchmark::kMillisecond);

// What "APRI PROGETTO" does before the list shows: reading the 500 projects
// and building the dialog with one row each.
void BM_OpenProjectDialog500(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Projects"));
    makeProjects(root, 500);
    for (auto _ : state) {
        OpenProjectDialog dialog(ProjectStore::listProjects(root), nullptr);
        if (dialog.projectList()->topLevelItemCount() != 500)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_OpenProjectDialog500)->Unit(benchmark::kMillisecond);

} // namespace
