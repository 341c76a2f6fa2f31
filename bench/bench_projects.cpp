// Saving a big document into its project and listing a full projects folder.
#include "firmware/Firmware.h"
#include "firmware/MapDefinition.h"
#include "importers/MapPack.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MainWindow.h"
#include "projects/OpenProjectDialog.h"
#include "projects/ProjectStore.h"
#include "prompts/Prompts.h"

#include <QAction>
#include <QDir>
#include <QJsonDocument>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <functional>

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

// An 8 MiB image of varied bytes.
QByteArray bigImage()
{
    QByteArray image(8 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + (i >> 9));
    return image;
}

// `count` maps of 16 x 16, one every 4096 bytes.
QList<MapDefinition> bigMaps(int count)
{
    QList<MapDefinition> maps;
    for (int i = 0; i < count; ++i) {
        MapDefinition map;
        map.name = QStringLiteral("Map %1").arg(i);
        map.mapOffset = i * 4096;
        map.rows = 16;
        map.columns = 16;
        maps.append(map);
    }
    return maps;
}

// The 8 MiB image with `mapCount` maps, opened as a new document.
DocumentState* openBigDocument(MainWindow& window, int mapCount)
{
    auto* firmware = new Firmware;
    firmware->setBytes(bigImage());
    firmware->setFilePath("/bench/edc17.bin");
    window.createDocumentFromFirmware(firmware, bigMaps(mapCount));
    return window.activeDocument();
}

// Answers the save's questions as a tuner does: the first version is named
// "Stage 1", every later save goes into it ("Salva in Stage 1"). Any other
// box counts, so that a failed save shows.
class SalvaInPrompts : public QtPromptHandler
{
public:
    int boxes = 0;

    QString text(QWidget*, const QString&, const QString&, QLineEdit::EchoMode, const QString&, bool* ok) override
    {
        *ok = true;
        return QStringLiteral("Stage 1");
    }
    int choice(QWidget*, QMessageBox::Icon, const QString&, const QString&, const QStringList&, int, int,
               const QString&, const QList<QMessageBox::ButtonRole>&) override
    {
        return 0; // "Salva in Stage 1"
    }
    QMessageBox::StandardButton message(QWidget*, QMessageBox::Icon, const QString&, const QString&,
                                        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        ++boxes;
        return QMessageBox::Ok;
    }
};

// Runs `saves` with a main window holding the big document of N maps (the
// benchmark's argument) and its "Salva" entry, the projects under a fresh
// temporary root.
void withBigDocument(benchmark::State& state, const std::function<void(DocumentState*, QAction*)>& saves)
{
    QTemporaryDir dir;
    ProjectStore::setProjectsRoot(dir.filePath(QStringLiteral("Projects")));
    {
        MainWindow window;
        DocumentState* record = openBigDocument(window, int(state.range(0)));
        QAction* save = saveEntry(window);
        if (!record || !save)
            state.SkipWithError("no document or no Salva entry");
        else
            saves(record, save);
    }
    ProjectStore::setProjectsRoot(QString());
}

// "Salva" of an edited 8 MiB image with N maps into its version "Stage 1"
// ("Salva in"), as the editor does it from the File menu: the project data,
// then the version's image, map pack and record replacing the version's.
// Each save has one byte changed from the one before.
void BM_SalvaIn8MB(benchmark::State& state)
{
    SalvaInPrompts prompts;
    Prompts::setHandler(&prompts);
    withBigDocument(state, [&state, &prompts](DocumentState* record, QAction* save) {
        // Two edited images, taken in turn.
        QByteArray edited[2] = {record->firmware->bytes(), record->firmware->bytes()};
        edited[0][100] = char(edited[0][100] ^ 0x11);
        edited[1][100] = char(edited[1][100] ^ 0x22);
        record->firmware->setBytes(edited[0]);
        record->modified = true;
        save->trigger(); // the version "Stage 1" is made
        int turn = 1;
        for (auto _ : state) {
            record->firmware->setBytes(edited[turn]);
            turn = 1 - turn;
            record->modified = true;
            save->trigger();
            if (record->modified || prompts.boxes != 0 || record->versionName != QLatin1String("Stage 1")) {
                state.SkipWithError("save failed");
                break;
            }
        }
    });
    Prompts::setHandler(nullptr);
}
BENCHMARK(BM_SalvaIn8MB)->Arg(0)->Arg(2000)->Unit(benchmark::kMillisecond);

// An unchanged save of an 8 MB image with N maps: project.json, the
// original image, its map pack and version.json, each written whole.
void BM_SaveProject8MB(benchmark::State& state)
{
    withBigDocument(state, [&state](DocumentState* record, QAction* save) {
        for (auto _ : state) {
            record->modified = true;
            save->trigger();
            if (record->modified)
                state.SkipWithError("save failed");
        }
    });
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

// The version list of a project with N named versions, each an 8 MiB image
// with a map pack of 2,000 maps: what the list reads before it shows, each
// version's save told by its content.
void BM_ListVersions8MB(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("Projects/golf"));
    QByteArray image = bigImage();
    const QList<MapDefinition> maps = bigMaps(2000);
    const int count = int(state.range(0));
    bool written = QDir().mkpath(project + QStringLiteral("/Originale"))
        && ProjectStore::writeFile(project + QStringLiteral("/Originale/firmware.bin"), image);
    for (int i = 0; i < count && written; ++i) {
        const QString folder = project + QStringLiteral("/Versioni/Stage %1").arg(i + 1);
        image[100] = char(i);
        written = QDir().mkpath(folder) && ProjectStore::writeFile(folder + QStringLiteral("/firmware.bin"), image)
            && writeMapPack(folder + QStringLiteral("/maps.mpk"), maps, image, nullptr)
            && ProjectStore::writeRecord(folder + QStringLiteral("/version.json"),
                                         ProjectStore::versionRecord(QStringLiteral("Stage %1").arg(i + 1), true,
                                                                     QStringLiteral("t")));
    }
    if (!written)
        state.SkipWithError("project not written");
    for (auto _ : state) {
        const QList<ProjectVersion> versions = ProjectStore::listVersions(project, QStringLiteral("t"));
        if (versions.size() != count + 1)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(versions.constData());
    }
}
BENCHMARK(BM_ListVersions8MB)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace
