// The ORI/MOD compare on 8 MiB images: the figures alone (a few changed
// bytes, or two unrelated images), and the whole drop of a MOD file on a
// document's 2D page up to the new document (read from disk, counted, opened
// in compare mode), with and without its first paint. The prompts answer at
// once ("Avanti", OK), so the time is the editor's own.
#include "bench/NoCredentials.h"
#include "firmware/Firmware.h"
#include "hextable/HexViewer.h"
#include "mainwindow/CompareFigures.h"
#include "mainwindow/MainWindow.h"
#include "online/CredentialStore.h"
#include "prompts/Prompts.h"
#include "views/Hex2DView.h"

#include <QCoreApplication>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int ImageSize = 8 * 1024 * 1024;

// Goes on at both compare dialogs without showing them.
class GoOnPrompts : public QtPromptHandler
{
public:
    int choice(QWidget*, QMessageBox::Icon, const QString&, const QString&, const QStringList&, int, int,
               const QString&, const QList<QMessageBox::ButtonRole>&) override
    {
        return 1; // "Avanti"
    }
    QMessageBox::StandardButton message(QWidget*, QMessageBox::Icon, const QString&, const QString&,
                                        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        return QMessageBox::Ok;
    }
};

std::vector<std::uint8_t> randomImage(quint32 seed)
{
    std::vector<std::uint8_t> bytes(ImageSize);
    QRandomGenerator rng(seed);
    rng.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / sizeof(quint32));
    return bytes;
}

// A tuned copy: every 997th byte changed (about 0.1 %).
std::vector<std::uint8_t> tunedCopy(std::vector<std::uint8_t> bytes)
{
    for (size_t i = 0; i < bytes.size(); i += 997)
        bytes[i] = std::uint8_t(bytes[i] ^ 0x5A);
    return bytes;
}

void BM_CompareFigures(benchmark::State& state)
{
    const std::vector<std::uint8_t> ori = randomImage(1);
    const std::vector<std::uint8_t> mod = state.range(0) ? randomImage(2) : tunedCopy(ori);
    for (auto _ : state) {
        const CompareFigures figures = CompareFigures::compute(ori.data(), mod.data(), ori.size());
        benchmark::DoNotOptimize(figures.differingBits);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * ImageSize);
}

void compareDrop(benchmark::State& state, bool paint)
{
    NoCredentials store;
    CredentialStore::setCurrent(&store);
    GoOnPrompts prompts;
    Prompts::setHandler(&prompts);
    {
        QTemporaryDir dir;
        const std::vector<std::uint8_t> ori = randomImage(1);
        const std::vector<std::uint8_t> mod = state.range(0) ? randomImage(2) : tunedCopy(ori);
        const QString modPath = dir.filePath(QStringLiteral("mod.bin"));
        QFile file(modPath);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(reinterpret_cast<const char*>(mod.data()), qint64(mod.size())) != qint64(mod.size())) {
            state.SkipWithError("cannot write the MOD file");
            Prompts::setHandler(nullptr);
            CredentialStore::setCurrent(nullptr);
            return;
        }
        file.close();

        MainWindow window;
        if (paint)
            window.show();
        QMdiArea* area = window.findChild<QMdiArea*>(QStringLiteral("mdiArea"));
        auto* firmware = new Firmware;
        firmware->setData(ori);
        firmware->setFilePath("ori.bin");
        window.createDocumentFromFirmware(firmware, {});
        QMdiSubWindow* oriWindow = area->currentSubWindow();
        Hex2DView* oriView = window.activeHex2DView();
        // The MOD document opens on the page the ORI shows.
        if (state.range(1) == 1)
            oriWindow->widget()->findChild<QPushButton*>(QStringLiteral("document2DButton"))->click();
        QCoreApplication::processEvents();

        for (auto _ : state) {
            emit oriView->firmwareDropRequested(modPath);
            if (paint)
                QCoreApplication::processEvents();

            state.PauseTiming();
            QMdiSubWindow* modWindow = area->currentSubWindow();
            if (modWindow && modWindow != oriWindow)
                delete modWindow;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            area->setActiveSubWindow(oriWindow);
            state.ResumeTiming();
        }
    }
    Prompts::setHandler(nullptr);
    CredentialStore::setCurrent(nullptr);
}

void BM_CompareDrop(benchmark::State& state)
{
    compareDrop(state, false);
}

void BM_CompareDropAndPaint(benchmark::State& state)
{
    compareDrop(state, true);
}

} // namespace

// First argument: 0 = a tuned copy (0.1 % of the bytes differ), 1 = an
// unrelated image (99.6 % differ). Second: the page shown, 0 "Text", 1 "2D".
BENCHMARK(BM_CompareFigures)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareDrop)->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareDropAndPaint)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

namespace {

// Repaints of the MOD document's 2D page after the compare (the first paint
// builds the view's caches; the later ones show what scrolling costs).
void BM_CompareModRepaint2D(benchmark::State& state)
{
    NoCredentials store;
    CredentialStore::setCurrent(&store);
    GoOnPrompts prompts;
    Prompts::setHandler(&prompts);
    {
        QTemporaryDir dir;
        const std::vector<std::uint8_t> ori = randomImage(1);
        const std::vector<std::uint8_t> mod = state.range(0) ? randomImage(2) : tunedCopy(ori);
        const QString modPath = dir.filePath(QStringLiteral("mod.bin"));
        QFile file(modPath);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(reinterpret_cast<const char*>(mod.data()), qint64(mod.size())) != qint64(mod.size())) {
            state.SkipWithError("cannot write the MOD file");
            Prompts::setHandler(nullptr);
            CredentialStore::setCurrent(nullptr);
            return;
        }
        file.close();

        MainWindow window;
        window.show();
        auto* firmware = new Firmware;
        firmware->setData(ori);
        firmware->setFilePath("ori.bin");
        window.createDocumentFromFirmware(firmware, {});
        window.activeDocumentWidget()->findChild<QPushButton*>(QStringLiteral("document2DButton"))->click();
        emit window.activeHex2DView()->firmwareDropRequested(modPath);
        QCoreApplication::processEvents();
        Hex2DView* view = window.activeHex2DView();
        HexViewer* viewer = window.activeHexViewer();
        int offset = 0;
        for (auto _ : state) {
            if (state.range(1) == 1) {
                // One value edited on the 2D page, as a word edit or a map window sends it.
                offset = (offset + 4099) % (ImageSize - 2);
                emit view->dataEditRequested(offset, QByteArray("\x12\x34", 2));
            } else {
                view->pageForward();
            }
            view->repaint();
        }
        benchmark::DoNotOptimize(viewer);
    }
    Prompts::setHandler(nullptr);
    CredentialStore::setCurrent(nullptr);
}

} // namespace

// First argument as above; second: 0 page forward, 1 one value edited, then a repaint.
BENCHMARK(BM_CompareModRepaint2D)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);
