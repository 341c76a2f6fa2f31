// The ORI/MOD compare: a modified image dropped on a document's 2D page is
// counted against the document's image byte by byte, the figures and a
// verdict are shown, and the MOD opens as a new document whose views hold the
// ORI as their original bytes, so every difference shows as modified.
#include "mainwindow/MainWindow.h"

#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"
#include "mainwindow/CompareFigures.h"
#include "mainwindow/DocumentState.h"
#include "prompts/Prompts.h"
#include "views/Hex2DView.h"

#include <QAction>
#include <QByteArray>
#include <QFileInfo>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>

#include <memory>

namespace {

const QString CompareTitle = QStringLiteral("Confronto ORI / MOD");

QString percentText(double value)
{
    return QString::number(value, 'f', 4);
}

// An offset as the analysis shows it: "0X" and its hexadecimal digits, or "-".
QString offsetText(qint64 offset)
{
    if (offset < 0)
        return QStringLiteral("-");
    return QStringLiteral("0x%1").arg(QString::number(offset, 16)).toUpper();
}

// What the ORI document shows, given to the MOD document.
struct DisplayState
{
    bool decimal = false;
    int dataWidth = 0;
    bool byteOrderSet = false;
    bool bigEndian = false;
    double zoomX = 1.0;
    double zoomY = 1.0;
    int page = 0;
};

DisplayState displayStateOf(const DocumentState* record)
{
    DisplayState state;
    if (record->hexViewer && record->hexViewer->model()) {
        const HexModel* model = record->hexViewer->model();
        state.decimal = model->isDecimalMode();
        state.dataWidth = model->dataWidth();
        state.byteOrderSet = model->isByteOrderSet();
        state.bigEndian = model->isBigEndian();
        if (auto* stack = qobject_cast<QStackedWidget*>(record->hexViewer->parentWidget()))
            state.page = stack->currentIndex();
    }
    if (record->hex2DView) {
        state.zoomX = record->hex2DView->zoomX();
        state.zoomY = record->hex2DView->zoomY();
    }
    return state;
}

} // namespace

void MainWindow::compareWithModFile(Firmware* firmware, DocumentState* record, const QString& fileName)
{
    if (!firmware || !record)
        return;

    // The MOD belongs to the command until a document takes it over.
    auto mod = std::make_unique<Firmware>();
    if (!mod->load(fileName.toStdString())) {
        Prompts::warning(this, CompareTitle, QStringLiteral("Impossibile caricare il file MOD."));
        return;
    }
    const quint64 oriSize = quint64(firmware->size());
    const quint64 modSize = quint64(mod->size());
    if (oriSize != modSize) {
        Prompts::warning(this, CompareTitle,
                         QStringLiteral("ORI e MOD hanno dimensioni differenti.\n\nORI: %1 bytes\nMOD: %2 bytes")
                             .arg(oriSize)
                             .arg(modSize));
        return;
    }

    // Everything the command needs of the ORI document is taken now: the
    // dialogs below run event loops, during which that document may go.
    const DisplayState saved = displayStateOf(record);
    const QList<MapDefinition> maps = record->maps;
    const QByteArray ori = firmware->bytes();
    const QString modName = QFileInfo(fileName).fileName();

    const CompareFigures figures = CompareFigures::compute(reinterpret_cast<const std::uint8_t*>(ori.constData()),
                                                           mod->data().data(), std::size_t(ori.size()));
    const double d = figures.difference();
    const double s = figures.similarity();
    const bool identical = figures.differingBytes == 0;

    // First dialog: the figures and a verdict.
    QString verdict;
    QMessageBox::Icon icon = QMessageBox::Information;
    if (d >= 50.0) {
        verdict = QStringLiteral("\nATTENZIONE: il file è fortemente differente dall'ORI.");
        icon = QMessageBox::Critical;
    } else if (d >= 10.0) {
        verdict = QStringLiteral("\nAttenzione: sono presenti molte differenze.");
        icon = QMessageBox::Warning;
    } else if (identical) {
        verdict = QStringLiteral("\nIl file MOD è identico all'ORI.");
    } else {
        verdict = QStringLiteral("\nSono state rilevate modifiche rispetto all'ORI.");
    }
    // One substitution pass: a file name holding "%2" stays as it is.
    const QString summary = QStringLiteral("File MOD: %1\n\nDimensione ORI: %2 byte\nDimensione MOD: %3 byte\n\n"
                                           "Byte differenti: %4\nBit differenti: %5\nSomiglianza file: %6%\n%7")
                                .arg(modName, QString::number(oriSize), QString::number(modSize),
                                     QString::number(figures.differingBytes), QString::number(figures.differingBits),
                                     percentText(s), verdict);
    const int chosen = Prompts::choice(this, icon, QStringLiteral("Confronto ORI / MOD - Torvane"), summary,
                                       {QStringLiteral("Annulla"), QStringLiteral("Avanti")}, d >= 50.0 ? 0 : 1, 0,
                                       QString(), {QMessageBox::RejectRole, QMessageBox::AcceptRole});
    if (chosen != 1)
        return;

    // Second dialog: where the differences lie.
    if (identical) {
        verdict = QStringLiteral("Nessuna differenza rilevata.\nIl file è identico all'originale.");
        icon = QMessageBox::Information;
    } else if (d >= 50.0) {
        verdict = QStringLiteral("ATTENZIONE:\nil file risulta molto diverso dall'ORI.\n"
                                 "Potrebbe trattarsi di un firmware differente.");
        icon = QMessageBox::Critical;
    } else if (d >= 10.0) {
        verdict = QStringLiteral("Le modifiche sono molto estese.\n"
                                 "Controllare che il MOD appartenga realmente a questo ORI.");
        icon = QMessageBox::Warning;
    } else {
        verdict = QStringLiteral("Le differenze sono concentrate in una porzione limitata del firmware.");
        icon = QMessageBox::Information;
    }
    const QString analysis =
        QStringLiteral("File MOD: %1\n\nByte modificati totali: %2\nBit modificati totali: %3\n"
                       "Blocchi di modifica rilevati: %4\n\nPrima modifica: %5\nUltima modifica: %6\n"
                       "Intervallo interessato: %7 byte\n\nDifferenza complessiva: %8%\n"
                       "Somiglianza complessiva: %9%\n\n%10")
            .arg(modName, QString::number(figures.differingBytes), QString::number(figures.differingBits),
                 QString::number(figures.blocks), offsetText(figures.first), offsetText(figures.last),
                 QString::number(figures.range()), percentText(d), percentText(s), verdict);
    const QMessageBox::StandardButton answer =
        Prompts::message(this, icon, QStringLiteral("Analisi differenze ORI / MOD - Torvane"), analysis,
                         QMessageBox::Ok | QMessageBox::Cancel, d >= 50.0 ? QMessageBox::Cancel : QMessageBox::Ok);
    if (answer != QMessageBox::Ok)
        return;

    // The MOD as a new document with the ORI's saved maps.
    const QByteArray modBytes = mod->bytes();
    createDocumentFromFirmware(mod.release(), maps);
    HexViewer* viewer = activeHexViewer();
    Hex2DView* view = activeHex2DView();
    if (!viewer || !view || !viewer->model()) {
        Prompts::warning(this, CompareTitle, QStringLiteral("Vista MOD non disponibile."));
        return;
    }
    HexModel* model = viewer->model();

    // The ORI document's display.
    viewer->setDecimalMode(saved.decimal);
    viewer->setDataWidth(saved.dataWidth);
    model->setByteOrderSet(saved.byteOrderSet);
    model->setBigEndian(saved.bigEndian);
    view->setLittleEndian(!saved.bigEndian);
    switch (saved.dataWidth) {
    case 0: view->setElementSize(1); break;
    case 1: view->setElementSize(2); break;
    case 2: view->setElementSize(4); break;
    default: break;
    }
    // The toolbar shows the display the new document now has (its creation
    // checked the defaults); checking runs no display handler.
    (saved.decimal ? decAction : hexAction)->setChecked(true);
    switch (saved.dataWidth) {
    case 0: width8Action->setChecked(true); break;
    case 1: width16Action->setChecked(true); break;
    case 2: width32Action->setChecked(true); break;
    default: break;
    }

    // Compare mode: the ORI as original bytes, the MOD as current ones; no
    // undo step, and the document is not modified.
    view->setData(ori);
    view->setCurrentData(modBytes);
    model->loadData(ori);
    model->setCurrentData(modBytes);

    view->setZoomX(saved.zoomX);
    view->setZoomY(saved.zoomY);

    if (QWidget* documentWidget = activeDocumentWidget()) {
        const QString buttonName =
            saved.page == 1 ? QStringLiteral("document2DButton") : QStringLiteral("documentTextButton");
        if (auto* button = documentWidget->findChild<QPushButton*>(buttonName))
            button->click();
    }
    statusBar()->showMessage(QStringLiteral("MOD caricato - confronto ORI/MOD attivo."));
}
