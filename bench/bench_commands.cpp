// Commands on an 8 MiB image: the value search (the bare find over the
// whole image, and one whole step of "Trova..." that finds nothing and
// wraps), the toolbar's width and percent switches, and Copy and Paste of
// the whole image.
#include "bench/NoCredentials.h"
#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "firmware/MapDefinition.h"
#include "firmware/ValueSearch.h"
#include "hextable/HexViewer.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ValueSearchDialog.h"
#include "online/CredentialStore.h"
#include "prompts/Prompts.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace {

constexpr int ImageSize = 8 * 1024 * 1024;

// Answers every prompt at once; a modal dialog runs `onDialog`.
class QuietPrompts : public PromptHandler
{
public:
    std::function<void(QDialog*)> onDialog;

    QMessageBox::StandardButton message(QWidget*, QMessageBox::Icon, const QString&, const QString&,
                                        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        return QMessageBox::Ok;
    }
    int choice(QWidget*, QMessageBox::Icon, const QString&, const QString&, const QStringList&, int, int escape,
               const QString&, const QList<QMessageBox::ButtonRole>&) override
    {
        return escape;
    }
    QString text(QWidget*, const QString&, const QString&, QLineEdit::EchoMode, const QString&, bool* ok) override
    {
        if (ok)
            *ok = false;
        return QString();
    }
    int integer(QWidget*, const QString&, const QString&, int value, int, int, int, bool* ok) override
    {
        if (ok)
            *ok = false;
        return value;
    }
    double real(QWidget*, const QString&, const QString&, double value, double, double, int, bool* ok) override
    {
        if (ok)
            *ok = false;
        return value;
    }
    int item(QWidget*, const QString&, const QString&, const QStringList&, int) override { return -1; }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return QString(); }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return QString(); }
    QString existingDirectory(QWidget*, const QString&, const QString&) override { return QString(); }
    QAction* menu(QMenu*, const QPoint&) override { return nullptr; }
    int dialog(QDialog* dialog) override
    {
        if (onDialog)
            onDialog(dialog);
        return QDialog::Rejected;
    }
};

// An image whose every byte is the pattern's first byte, without the
// pattern itself: the find compares at every aligned offset.
std::vector<std::uint8_t> leadOnlyImage(std::uint8_t lead)
{
    return std::vector<std::uint8_t>(ImageSize, lead);
}

// The bare find: one half and its wrap over the whole image, forward
// (second argument 1) or backward (0).
void BM_ValueSearchWholeImage(benchmark::State& state)
{
    const int valueSize = int(state.range(0));
    const bool forward = state.range(1) != 0;
    const QByteArray pattern = ValueSearch::pattern(valueSize == 1 ? 0x12 : 0x3412, valueSize, false);
    const std::vector<std::uint8_t> bytes = leadOnlyImage(valueSize == 1 ? 0x00 : 0x12);
    for (auto _ : state) {
        qint64 found = ValueSearch::find(bytes.data(), ImageSize, pattern, 0, forward, false);
        if (found < 0)
            found = ValueSearch::find(bytes.data(), ImageSize, pattern, 0, forward, true);
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * ImageSize);
}

// A document of `bytes` in a main window, with the width action `width` applied.
template <typename Body>
void withDocument(const std::vector<std::uint8_t>& bytes, const char* width, Body body)
{
    NoCredentials store;
    CredentialStore::setCurrent(&store);
    QuietPrompts prompts;
    Prompts::setHandler(&prompts);
    {
        MainWindow window;
        auto* firmware = new Firmware;
        firmware->setData(bytes);
        firmware->setFilePath("bench.bin");
        window.createDocumentFromFirmware(firmware, {});
        window.findChild<QAction*>(QString::fromLatin1(width))->trigger();
        QCoreApplication::processEvents();
        body(window, prompts);
    }
    Prompts::setHandler(nullptr);
    CredentialStore::setCurrent(nullptr);
}

// One step of "Trova..." that finds nothing: the search, the wrap message,
// the search after the wrap and the not-found message.
void BM_FindValueStepNotFound(benchmark::State& state)
{
    const int valueSize = int(state.range(0));
    const char* width = valueSize == 1 ? "width8Action" : valueSize == 2 ? "width16Action" : "width32Action";
    withDocument(leadOnlyImage(0x12), width, [&](MainWindow& window, QuietPrompts& prompts) {
        // Little endian: the pattern starts with the image's byte, so every value is compared.
        window.findChild<QAction*>(QStringLiteral("littleEndianAction"))->trigger();
        prompts.onDialog = [&](QDialog* d) {
            auto* dialog = qobject_cast<ValueSearchDialog*>(d);
            dialog->setHexadecimal(true);
            dialog->valueEdit()->setText(valueSize == 1 ? QStringLiteral("34") : QStringLiteral("3412"));
            for (auto _ : state)
                dialog->forwardButton()->click();
        };
        for (QAction* action : window.findChildren<QAction*>()) {
            if (action->text() == QLatin1String("Trova..."))
                action->trigger();
        }
    });
}

// Switching the toolbar width back and forth: the table's layout and the 2D
// view's values over the whole image.
void BM_WidthSwitch(benchmark::State& state)
{
    withDocument(leadOnlyImage(0x12), "width8Action", [&](MainWindow& window, QuietPrompts&) {
        QAction* wide = window.findChild<QAction*>(QStringLiteral("width16Action"));
        QAction* narrow = window.findChild<QAction*>(QStringLiteral("width8Action"));
        for (auto _ : state) {
            wide->trigger();
            narrow->trigger();
        }
    });
}

// "%" on and off for every open table.
void BM_PercentToggle(benchmark::State& state)
{
    withDocument(leadOnlyImage(0x12), "width16Action", [&](MainWindow& window, QuietPrompts&) {
        QAction* percent = window.findChild<QAction*>(QStringLiteral("percentAction"));
        for (auto _ : state) {
            percent->trigger();
            percent->trigger();
        }
    });
}

std::vector<std::uint8_t> randomImage(quint32 seed)
{
    std::vector<std::uint8_t> bytes(ImageSize);
    QRandomGenerator rng(seed);
    rng.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / sizeof(quint32));
    return bytes;
}

QAction* editAction(MainWindow& window, const QString& text)
{
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Shows the window with its document maximised on the Text page (0) or
// the 2D page (1), painted.
void showPage(MainWindow& window, int page)
{
    window.show();
    window.findChild<QMdiArea*>()->currentSubWindow()->showMaximized();
    if (page == 1)
        window.activeDocumentWidget()->findChild<QPushButton*>(QStringLiteral("document2DButton"))->click();
    QCoreApplication::processEvents();
}

// The whole image selected, then "Copy" (the clipboard gets 24 MB of text),
// in a shown window on the Text page (argument 0) or the 2D page (1).
void BM_SelectAllCopy(benchmark::State& state)
{
    withDocument(randomImage(1), "width8Action", [&](MainWindow& window, QuietPrompts&) {
        showPage(window, int(state.range(0)));
        QAction* copy = editAction(window, QStringLiteral("Copy"));
        HexViewer* viewer = window.activeHexViewer();
        for (auto _ : state) {
            viewer->setSelectionRange(0, ImageSize - 1);
            copy->trigger();
            QCoreApplication::processEvents();
            state.PauseTiming();
            viewer->model()->setSelection(-1, -1);
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
        state.counters["textChars"] = double(QGuiApplication::clipboard()->text().size());
    });
}

// "Paste" of the whole image's text at offset 0 (the whole image replaced,
// as one undoable edit), painted, in a shown window on the Text page (first
// argument 0) or the 2D page (1). The clipboard holds what "Copy" of a whole
// other document left there (second argument 0), or the same text set as
// Unicode text (1). Two unrelated images take turns, so every paste changes
// almost every byte.
void BM_SelectAllPaste(benchmark::State& state)
{
    const std::vector<std::uint8_t> first = randomImage(1);
    const std::vector<std::uint8_t> second = randomImage(2);
    const bool unicode = state.range(1) == 1;
    withDocument(first, "width8Action", [&](MainWindow& window, QuietPrompts&) {
        auto* area = window.findChild<QMdiArea*>();
        QMdiSubWindow* target = area->currentSubWindow();
        HexViewer* viewer = window.activeHexViewer();
        viewer->setSelectionRange(0, 0);
        // The documents copied from: the other image, then this one again.
        QMdiSubWindow* sources[2] = {};
        for (int k = 0; k < 2; ++k) {
            auto* firmware = new Firmware;
            firmware->setData(k == 0 ? second : first);
            firmware->setFilePath("source.bin");
            window.createDocumentFromFirmware(firmware, {});
            sources[k] = area->currentSubWindow();
        }
        area->setActiveSubWindow(target);
        showPage(window, int(state.range(0)));
        QAction* copy = editAction(window, QStringLiteral("Copy"));
        QAction* paste = editAction(window, QStringLiteral("Paste"));
        int which = 0;
        for (auto _ : state) {
            state.PauseTiming();
            area->setActiveSubWindow(sources[which]);
            window.activeHexViewer()->setSelectionRange(0, ImageSize - 1);
            copy->trigger();
            if (unicode)
                QGuiApplication::clipboard()->setText(QGuiApplication::clipboard()->text());
            area->setActiveSubWindow(target);
            QCoreApplication::processEvents();
            which = 1 - which;
            state.ResumeTiming();
            paste->trigger();
            QCoreApplication::processEvents();
        }
        state.counters["undoSteps"] = double(viewer->model()->undoList().size());
    });
}

} // namespace

BENCHMARK(BM_SelectAllCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// A fixed number of rounds: each paste keeps its 16 MB undo step.
BENCHMARK(BM_SelectAllPaste)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueSearchWholeImage)
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({4, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({4, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindValueStepNotFound)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidthSwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PercentToggle)->Unit(benchmark::kMillisecond);
