// The commands that bring maps into the editor and take them out: the A2L /
// DAMOS import and the WinOLS project import, both parsed on a thread of the
// global pool behind a busy dialog, and the map-pack export and import.
//
// A background parse takes a copy of the file name and returns its result by
// value; the main window's watcher hands it to the completion handler on the
// GUI thread. The A2L result belongs to the document that was active when the
// command started: when that document has gone in the meantime, the result
// is dropped.
#include "mainwindow/MainWindow.h"

#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"
#include "importers/A2LParser.h"
#include "importers/MapPack.h"
#include "importers/OLSParser.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MapsJoin.h"
#include "network/ServiceText.h"
#include "prompts/Prompts.h"
#include "views/Hex2DView.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

namespace {

// The busy dialog of a background parse: an endless bar, no cancel button,
// shown at once over the main window, which it blocks.
QProgressDialog* showBusyDialog(QWidget* parent, const QString& label)
{
    auto* dialog = new QProgressDialog(parent);
    dialog->setWindowTitle(QStringLiteral("Torvane"));
    dialog->setLabelText(label);
    dialog->setRange(0, 0);
    dialog->setCancelButton(nullptr);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    dialog->setMinimumWidth(420);
    dialog->show();
    return dialog;
}

void closeBusyDialog(QProgressDialog* dialog)
{
    if (!dialog)
        return;
    dialog->close();
    dialog->deleteLater();
}

// The imported maps replace the document's maps and their items; a new set
// of maps is work to keep, like a map added or removed by hand.
void replaceDocumentMaps(DocumentState* record, const QList<MapDefinition>& maps, MapsJoin::RegionRule regions)
{
    MapsJoin join;
    join.regions = regions;
    join.replace = true;
    joinMaps(record, maps, join);
}

// What the A2L import left out and why, for the end of its message; empty
// when it left nothing out.
QString a2lLeftOutNote(const A2LParser::Result& result)
{
    if (result.interleavedLeftOut <= 0)
        return QString();
    return QStringLiteral("\n\nMappe escluse: %1 (valori alternati ai punti degli assi, ALTERNATE_WITH_X, "
                          "ALTERNATE_WITH_Y o ALTERNATE_CURVES: una mappa non può descriverli).")
        .arg(result.interleavedLeftOut);
}

// The strings of the description whose closing quote is missing, for the end
// of the import's message: the blocks around them may be missing or carry a
// wrong text. Empty when there is none.
QString a2lUnclosedNote(const A2LParser::Result& result)
{
    if (result.unclosedStrings <= 0)
        return QString();
    QStringList lines;
    for (const int line : result.unclosedStringLines)
        lines.append(QString::number(line));
    if (result.unclosedStrings > result.unclosedStringLines.size())
        lines.append(QStringLiteral("..."));
    const QString check = QStringLiteral("controllare il file: le mappe vicine possono mancare o avere nomi e "
                                         "descrizioni errati.");
    if (result.unclosedStrings == 1)
        return QStringLiteral("\n\nStringa senza virgolette di chiusura alla riga %1: ").arg(lines.join(QString())) + check;
    return QStringLiteral("\n\nStringhe senza virgolette di chiusura: %1 (righe %2): ")
               .arg(result.unclosedStrings)
               .arg(lines.join(QStringLiteral(", ")))
        + check;
}

} // namespace

// ---------------------------------------------------------------------------
// "Importa A2L / DAMOS..."

void MainWindow::importA2L()
{
    DocumentState* record = activeDocument();
    if (!record) {
        Prompts::warning(this, QStringLiteral("Importa A2L"), QStringLiteral("Apri prima il firmware associato."));
        return;
    }
    const QString path = Prompts::getOpenFileName(this, QStringLiteral("Importa A2L / DAMOS"), QString(),
                                                  QStringLiteral("A2L / DAMOS (*.a2l *.A2L);;Tutti i file (*.*)"));
    if (path.isEmpty())
        return;

    // The document is known by its widget, which the record cannot outlive.
    const QPointer<QWidget> documentWidget(documents.key(record, nullptr));
    const QPointer<QProgressDialog> dialog(showBusyDialog(
        this, QStringLiteral("Analisi file A2L / DAMOS...\n\nLettura struttura file...\nRicerca mappe e assi...")));
    auto* watcher = new QFutureWatcher<A2LParser::Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, dialog, documentWidget, record] {
        onA2LParseFinished(watcher, dialog, documentWidget, record);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [path] {
        A2LParser::Result result;
        A2LParser::parse(path, result);
        return result;
    }));
}

void MainWindow::onA2LParseFinished(QFutureWatcher<A2LParser::Result>* watcher, QProgressDialog* dialog,
                                    const QPointer<QWidget>& documentWidget, DocumentState* record)
{
    const A2LParser::Result result = watcher->result();
    closeBusyDialog(dialog);
    watcher->deleteLater();

    // The document closed (or is closing) while the file was parsed: nothing
    // to put the maps into.
    if (!documentStillOpen(documentWidget, record)) {
        qInfo().noquote() << "Importa A2L: documento chiuso durante l'analisi, mappe scartate.";
        return;
    }
    const QString notes = a2lLeftOutNote(result) + a2lUnclosedNote(result);
    if (!result.error.isEmpty() && result.maps.isEmpty()) {
        Prompts::warning(this, QStringLiteral("Errore A2L"), result.error + notes);
        return;
    }
    replaceDocumentMaps(record, result.maps, MapsJoin::RegionRule::Description);
    const QString found = QStringLiteral("\n\nMappe trovate: %1").arg(result.maps.size()) + notes;
    // A file with broken strings is not reported as read correctly.
    if (result.unclosedStrings > 0)
        Prompts::warning(this, QStringLiteral("A2L caricato"), QStringLiteral("File analizzato con errori.") + found);
    else
        Prompts::information(this, QStringLiteral("A2L caricato"), QStringLiteral("File analizzato correttamente.") + found);
}

// ---------------------------------------------------------------------------
// "Importa progetto OLS..." and a dropped WinOLS project

void MainWindow::importOlsProject()
{
    const QString path = Prompts::getOpenFileName(this, QStringLiteral("Importa progetto WinOLS"), QString(),
                                                  QStringLiteral("Progetti WinOLS (*.ols *.OLS);;Tutti i file (*.*)"));
    if (path.isEmpty())
        return;
    startOlsImport(path);
}

void MainWindow::startOlsImport(const QString& path)
{
    const QPointer<QProgressDialog> dialog(
        showBusyDialog(this, QStringLiteral("Analisi progetto WinOLS...\n\nLettura e identificazione mappe in corso.")));
    auto* watcher = new QFutureWatcher<OLSParser::Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, dialog] { onOlsParseFinished(watcher, dialog); });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [path] { return OLSParser::parse(path); }));
}

void MainWindow::onOlsParseFinished(QFutureWatcher<OLSParser::Result>* watcher, QProgressDialog* dialog)
{
    const OLSParser::Result result = watcher->result();
    closeBusyDialog(dialog);
    watcher->deleteLater();

    if (!result.isWinOls) {
        Prompts::warning(this, QStringLiteral("Errore OLS"), result.error);
        return;
    }
    if (result.firmware.isEmpty()) {
        Prompts::warning(this, QStringLiteral("Errore OLS"),
                         QStringLiteral("Il progetto OLS non contiene un firmware valido."));
        return;
    }

    auto* firmware = new Firmware;
    const auto* first = reinterpret_cast<const std::uint8_t*>(result.firmware.constData());
    firmware->setData(std::vector<std::uint8_t>(first, first + result.firmware.size()));
    firmware->setFilePath(result.projectName.toStdString());
    createDocumentFromFirmware(firmware, result.maps);

    if (result.byteOrderKnown) {
        if (HexViewer* viewer = activeHexViewer(); viewer && viewer->model()) {
            viewer->model()->setByteOrderSet(1);
            viewer->model()->setBigEndian(result.littleEndian ? 0 : 1);
        }
        if (Hex2DView* view = activeHex2DView())
            view->setLittleEndian(result.littleEndian);
    }
    Prompts::information(this, QStringLiteral("OLS caricato"),
                         QStringLiteral("Progetto WinOLS analizzato.\n\nRecord mappa trovati: %1")
                             .arg(result.maps.size()));
}

// ---------------------------------------------------------------------------
// Map packs

void MainWindow::exportMapPack()
{
    const QString title = QStringLiteral("Esporta pacchetto mappe");
    DocumentState* record = activeDocument();
    if (!record || !record->firmware) {
        Prompts::warning(this, title, QStringLiteral("Apri prima un firmware."));
        return;
    }
    if (record->maps.isEmpty()) {
        Prompts::warning(this, title, QStringLiteral("Il firmware non contiene mappe salvate."));
        return;
    }
    if (record->firmware->size() == 0) {
        Prompts::warning(this, title, QStringLiteral("Il firmware è vuoto."));
        return;
    }

    // The current bytes, edits included: the pack belongs to the image as it is now.
    const QByteArray bytes = record->firmware->bytes();
    const QList<MapDefinition> maps = record->maps;
    const QString fileName = QString::fromStdString(record->firmware->fileName());
    const QString proposed = fileName.isEmpty() ? QStringLiteral("Torvane_MapPack.mpk")
                                                : QFileInfo(fileName).completeBaseName() + QStringLiteral(".mpk");

    QString path = Prompts::getSaveFileName(this, title, proposed, QStringLiteral("Torvane Map Pack (*.mpk)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".mpk"), Qt::CaseInsensitive)) {
        // The dialog judged the name as typed; the file written has ".mpk"
        // added, so the question about replacing it is asked here.
        path += QStringLiteral(".mpk");
        const QFileInfo target(path);
        if ((target.exists() || target.isSymLink())
            && Prompts::question(this, title,
                                 QStringLiteral("Il file \"%1\" esiste già.\nVuoi sostituirlo?")
                                     .arg(ServiceText::entry(target.fileName())),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   != QMessageBox::Yes)
            return;
    }

    QString error;
    if (!writeMapPack(path, maps, bytes, &error)) {
        Prompts::critical(this, title, error);
        return;
    }
    Prompts::information(this, QStringLiteral("Torvane"),
                         QStringLiteral("Pacchetto mappe esportato correttamente.\n\nMappe salvate: %1\nFile: %2")
                             .arg(QString::number(maps.size()), path));
}

void MainWindow::importMapPack()
{
    const QString title = QStringLiteral("Importa pacchetto mappe");
    DocumentState* record = activeDocument();
    if (!record || !record->firmware) {
        Prompts::warning(this, title, QStringLiteral("Apri prima il firmware originale associato."));
        return;
    }
    const QString path = Prompts::getOpenFileName(this, title, QString(), QStringLiteral("Torvane Map Pack (*.mpk)"));
    if (path.isEmpty())
        return;

    MapPack pack;
    if (!readMapPack(path, &pack)) {
        Prompts::critical(this, title, pack.error);
        return;
    }
    if (!mapPackMatchesFirmware(pack, record->firmware->bytes())) {
        Prompts::critical(this, QStringLiteral("Pacchetto non compatibile"),
                          QStringLiteral("Il pacchetto mappe non appartiene al firmware attualmente aperto.\n\n"
                                         "Dimensione o SHA-256 del firmware non corrispondono."));
        return;
    }
    if (pack.maps.isEmpty()) {
        Prompts::warning(this, title, QStringLiteral("Il pacchetto non contiene mappe."));
        return;
    }
    replaceDocumentMaps(record, pack.maps, MapsJoin::RegionRule::MapPack);
    Prompts::information(this, QStringLiteral("Torvane"),
                         QStringLiteral("Pacchetto mappe importato correttamente.\n\nMappe caricate: %1")
                             .arg(record->maps.size()));
}
