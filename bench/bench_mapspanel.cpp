// The maps filter on a document with 10,000 saved maps, as an A2L import
// brings: one keystroke in the name field (the tree hides and shows its map
// items), with the window painted after each, as the user sees it. The
// argument picks the text typed: 0 narrows to 11 maps, 1 to none, 2 clears
// the field again (every map shows).
#include "firmware/Firmware.h"
#include "firmware/MapDefinition.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MapFilterDialog.h"
#include "bench/NoCredentials.h"
#include "online/CredentialStore.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_MapFilterKeystroke(benchmark::State& state)
{
    NoCredentials store;
    CredentialStore::setCurrent(&store);
    {
        MainWindow window;
        window.show();
        QList<MapDefinition> maps;
        for (int i = 0; i < 10000; ++i) {
            MapDefinition map;
            map.name = QStringLiteral("MAPPA_%1_COPPIA").arg(i);
            map.description = QStringLiteral("Descrizione della mappa %1").arg(i);
            map.unit = i % 2 ? QStringLiteral("Nm") : QStringLiteral("bar");
            map.mapOffset = i * 64;
            map.rows = 4;
            map.columns = 4;
            maps.append(map);
        }
        auto* firmware = new Firmware;
        firmware->setData(std::vector<std::uint8_t>(10000 * 64, 0));
        firmware->setFilePath("bench.bin");
        window.createDocumentFromFirmware(firmware, maps);
        window.findChild<QToolButton*>(QStringLiteral("mapFilterButton"))->click();
        auto* dialog = window.findChild<MapFilterDialog*>();
        QCoreApplication::processEvents();

        const QString typed = state.range(0) == 0 ? QStringLiteral("mappa_999_") : QStringLiteral("nessuna");
        for (auto _ : state) {
            if (state.range(0) == 2) {
                state.PauseTiming();
                dialog->nameField()->setText(QStringLiteral("nessuna"));
                QCoreApplication::processEvents();
                state.ResumeTiming();
                dialog->nameField()->clear();
            } else {
                dialog->nameField()->setText(typed);
            }
            QCoreApplication::processEvents();

            if (state.range(0) != 2) {
                state.PauseTiming();
                dialog->nameField()->clear();
                QCoreApplication::processEvents();
                state.ResumeTiming();
            }
        }
        dialog->close();
    }
    CredentialStore::setCurrent(nullptr);
}

} // namespace

BENCHMARK(BM_MapFilterKeystroke)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
