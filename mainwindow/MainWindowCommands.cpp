// The commands of the main window that act on the active document: the value
// edits of "Modifica" by the page the document shows, copy and paste of bytes
// as hexadecimal text, "Crea selezione...", the value search, "Vai a
// offset...", "Esporta firmware..." and "Calcolatrice...".
#include "mainwindow/MainWindow.h"

#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "firmware/OffsetText.h"
#include "firmware/ValueSearch.h"
#include "hextable/HexViewer.h"
#include "mainwindow/Calculator.h"
#include "mainwindow/CreateSelectionDialog.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/ValueSearchDialog.h"
#include "prompts/FirmwareExport.h"
#include "prompts/Prompts.h"
#include "views/Hex2DView.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QStackedWidget>
#include <QStatusBar>

#include <algorithm>
#include <climits>

namespace {

// The page a document shows: 0 "Text", 1 "2D", 2 the 3D placeholder; -1 when
// the hex table is not on a page stack.
int shownPage(const HexViewer* viewer)
{
    const auto* stack = qobject_cast<const QStackedWidget*>(viewer->parentWidget());
    return stack ? stack->currentIndex() : -1;
}

// Runs a value edit on the page the active document shows: the hex table's
// command on the Text page, the 2D view's word edit on the 2D page.
void editOnShownPage(MainWindow* window, void (HexViewer::*tableEdit)(), void (Hex2DView::*viewEdit)())
{
    HexViewer* viewer = window->activeHexViewer();
    if (!viewer)
        return;
    switch (shownPage(viewer)) {
    case 0:
        (viewer->*tableEdit)();
        break;
    case 1:
        if (Hex2DView* view = window->activeHex2DView())
            (view->*viewEdit)();
        break;
    default:
        break;
    }
}

// What a character of pasted text is: a hexadecimal digit (its value),
// white space as QChar::isSpace tells it, or anything else; ASCII characters
// are looked up in a table.
enum : quint8 { Blank = 16, Other = 17, BeyondAscii = 18 };

struct CharKinds
{
    quint8 kind[256];

    constexpr CharKinds()
        : kind()
    {
        for (int c = 0; c < 256; ++c)
            kind[c] = c >= 0x80 ? BeyondAscii : Other;
        for (int c = '0'; c <= '9'; ++c)
            kind[c] = quint8(c - '0');
        for (int c = 'a'; c <= 'f'; ++c)
            kind[c] = quint8(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c)
            kind[c] = quint8(c - 'A' + 10);
        for (int c = '\t'; c <= '\r'; ++c)
            kind[c] = Blank;
        kind[int(' ')] = Blank;
    }
};

constexpr CharKinds CharKindTable;

quint8 kindOf(char c)
{
    return CharKindTable.kind[uchar(c)];
}

quint8 kindOf(QChar c)
{
    if (c.unicode() < 0x80)
        return CharKindTable.kind[c.unicode()];
    return c.isSpace() ? Blank : Other;
}

enum class PairsResult { Bytes, Refused, BeyondAscii };

// The bytes of a text in the form Copy makes: hexadecimal byte pairs
// separated by white space (pairs written together, as in 0AFF10, count as
// well). Refused for every other text, and for one that holds no byte: a
// character that is no hexadecimal digit, or a digit without its partner,
// would otherwise write bytes the user never copied. Text read as bytes
// stops at the first character beyond ASCII, which it leaves to the reading
// of the text's Unicode form.
template <typename Char>
PairsResult bytesFromHexPairs(const Char* text, qsizetype length, QByteArray* bytes)
{
    // Room for the form Copy makes (three characters a byte); other forms
    // grow the buffer as they go.
    QByteArray out(length / 3 + 1, Qt::Uninitialized);
    char* written = out.data();
    qsizetype count = 0;
    const auto put = [&](quint8 byte) {
        if (count == out.size()) {
            out.resize(out.size() * 2);
            written = out.data();
        }
        written[count++] = char(byte);
    };
    const Char* c = text;
    const Char* const end = text + length;
    int high = -1;
    while (c != end) {
        // The form Copy makes, a pair and its blank at a time.
        if (high < 0 && end - c >= 3) {
            const quint8 a = kindOf(c[0]);
            const quint8 b = kindOf(c[1]);
            if ((a | b) < 16 && kindOf(c[2]) == Blank) {
                put(quint8(a << 4 | b));
                c += 3;
                continue;
            }
        }
        const quint8 kind = kindOf(*c++);
        if (kind == BeyondAscii)
            return PairsResult::BeyondAscii;
        if (kind >= 16) {
            if (kind != Blank || high >= 0)
                return PairsResult::Refused;
            continue;
        }
        if (high < 0) {
            high = kind;
            continue;
        }
        put(quint8(high << 4 | kind));
        high = -1;
    }
    if (high >= 0 || count == 0)
        return PairsResult::Refused;
    out.resize(count);
    *bytes = out;
    return PairsResult::Bytes;
}

// The clipboard data that Copy leaves is known by this name: its plain
// text is held as ASCII bytes.
const QString CopiedPairsName = QStringLiteral("torvaneCopiedHexPairs");

// The clipboard's text decoded as hexadecimal byte pairs. The text Copy left
// is read as the bytes it is held in, which read the same as its Unicode
// form; any other text is read through the clipboard's text.
bool bytesFromClipboard(QByteArray* bytes)
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard->mimeData();
    if (data && data->objectName() == CopiedPairsName) {
        const QByteArray plain = data->data(QStringLiteral("text/plain"));
        const PairsResult result = bytesFromHexPairs(plain.constData(), plain.size(), bytes);
        if (result != PairsResult::BeyondAscii)
            return result == PairsResult::Bytes;
    }
    const QString text = clipboard->text();
    return bytesFromHexPairs(text.constData(), text.size(), bytes) == PairsResult::Bytes;
}

} // namespace

// ---------------------------------------------------------------------------
// "Modifica": value edits by page, copy and paste.

void MainWindow::restoreOriginalValues()
{
    editOnShownPage(this, &HexViewer::restoreOriginalValues, &Hex2DView::restoreOriginalSelection);
}

void MainWindow::incrementValues()
{
    editOnShownPage(this, &HexViewer::incrementSelection, &Hex2DView::incrementSelection);
}

void MainWindow::decrementValues()
{
    editOnShownPage(this, &HexViewer::decrementSelection, &Hex2DView::decrementSelection);
}

void MainWindow::modifyValuesAbsolute()
{
    editOnShownPage(this, &HexViewer::modifyAbsolute, &Hex2DView::editSelectionAbsolute);
}

void MainWindow::modifyValuesPercent()
{
    editOnShownPage(this, &HexViewer::modifyPercent, &Hex2DView::editSelectionPercent);
}

// The selected bytes as lower-case hexadecimal pairs separated by single spaces.
void MainWindow::copySelection()
{
    HexViewer* viewer = activeHexViewer();
    if (!viewer)
        return;
    // Plain text held as bytes: the hexadecimal pairs of a whole image are
    // three characters a byte, and a Unicode copy of them would be twice that.
    auto* text = new QMimeData;
    text->setObjectName(CopiedPairsName);
    text->setData(QStringLiteral("text/plain"), viewer->selectedBytes().toHex(' '));
    QGuiApplication::clipboard()->setMimeData(text);
}

// The clipboard's hexadecimal text written at the table's paste offset, as
// one undoable edit; nothing when the bytes do not fit. Text of any other
// form writes nothing and is answered with a message.
void MainWindow::pasteBytes()
{
    HexViewer* viewer = activeHexViewer();
    if (!viewer)
        return;
    QByteArray bytes;
    if (!bytesFromClipboard(&bytes)) {
        Prompts::warning(this, QStringLiteral("Incolla"),
                         QStringLiteral("Gli appunti non contengono byte in esadecimale (coppie di cifre separate da "
                                        "spazi, come le copia \"Copy\"): non è stato incollato nulla."));
        return;
    }
    viewer->writeBytesAtCursor(bytes);
}

// ---------------------------------------------------------------------------
// "Crea selezione...": a dialog that is not modal; several may be open. Its
// buttons act on the document that is active when they are pressed.

void MainWindow::showCreateSelectionDialog()
{
    if (!activeHexViewer())
        return;
    auto* dialog = new CreateSelectionDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setCursorSource([this] {
        if (Hex2DView* view = activeHex2DView(); view && view->cursorOffset() >= 0)
            return view->cursorOffset();
        if (HexViewer* viewer = activeHexViewer(); viewer && viewer->currentOffset() >= 0)
            return viewer->currentOffset();
        return -1;
    });
    dialog->setSelectionHandler([this](qint64 lo, qint64 hi) {
        HexViewer* viewer = activeHexViewer();
        Hex2DView* view = activeHex2DView();
        if (viewer && viewer->model()) {
            const qint64 size = viewer->model()->currentData().size();
            // A selection that would start past the image is no selection of it.
            if (lo >= size)
                return false;
            // The value that starts at the higher address is selected whole,
            // up to the last byte; the table lays the range out on the cells
            // that hold its bytes.
            hi = std::min(hi + viewer->model()->bytesPerValue() - 1, size - 1);
            viewer->setSelectionRange(int(lo), int(hi));
            // The 2D page shows the cells the table laid the selection out on.
            lo = viewer->model()->selectionStart();
            hi = viewer->model()->selectionEnd();
        }
        if (view)
            view->setSelection(int(lo), int(hi));
        return true;
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// ---------------------------------------------------------------------------
// The value search. The dialog leaves the window usable; the searched bytes
// are those of the document that was active when it opened, and every step
// acts on that document (its table's cursor, width, cells, byte order and
// position), also when another sub-window has become active meanwhile. Once
// that document is closed, a step says there is no firmware and reads nothing.

void MainWindow::findValue()
{
    const QString title = QStringLiteral("Ricerca");
    HexViewer* activeViewer = activeHexViewer();
    Firmware* firmware = activeFirmware();
    if (!activeViewer || !activeViewer->model() || !firmware) {
        Prompts::warning(this, title, QStringLiteral("Nessun firmware attivo."));
        return;
    }
    if (firmware->size() == 0) {
        Prompts::warning(this, title, QStringLiteral("Il firmware è vuoto."));
        return;
    }

    const QPointer<QWidget> documentWidget = activeDocumentWidget();
    DocumentState* const record = documents.value(documentWidget.data());
    const QPointer<HexViewer> viewer = activeViewer;
    const auto documentOpen = [this, documentWidget, record, firmware, viewer] {
        return documentStillOpen(documentWidget, record) && record->firmware == firmware && viewer && viewer->model();
    };

    ValueSearchDialog dialog(this);
    dialog.setHexadecimal(hexAction->isChecked());
    qint64 anchor = std::max(activeViewer->currentOffset(), 0);
    // The table's current offset as the search left it. Only a cell the user
    // has chosen since then moves the anchor: the cell holding a found value
    // may start before it (float cells, searched byte by byte), and taking it
    // would find the same value again at every step.
    int leftAt = activeViewer->currentOffset();

    dialog.setStepHandler([&, this](bool forward) {
        if (!documentOpen()) {
            Prompts::warning(&dialog, title, QStringLiteral("Nessun firmware attivo."));
            return false;
        }
        const QString text = dialog.valueText().trimmed();
        if (text.isEmpty()) {
            Prompts::warning(&dialog, title, QStringLiteral("Inserisci un valore da cercare."));
            return false;
        }
        const bool hexadecimal = dialog.isHexadecimal();
        // The values are those the searched document's table shows: its
        // width (floats are searched byte by byte) and its cells' grid.
        const HexModel* cells = viewer->model();
        const int valueSize = cells->isFloat32() ? 1 : cells->bytesPerValue();
        quint64 value = 0;
        switch (ValueSearch::parseValue(text, hexadecimal, valueSize, &value)) {
        case ValueSearch::ParseResult::Ok:
            break;
        case ValueSearch::ParseResult::TooLarge:
            Prompts::warning(&dialog, title,
                             QStringLiteral("Il valore supera il limite della modalità attiva.\n\nValore massimo: %1")
                                 .arg(ValueSearch::maximumValue(valueSize)));
            return false;
        default:
            Prompts::warning(&dialog, title,
                             hexadecimal ? QStringLiteral("Valore esadecimale non valido.")
                                         : QStringLiteral("Valore decimale non valido."));
            return false;
        }

        const QByteArray pattern = ValueSearch::pattern(value, valueSize, viewer->model()->effectiveBigEndian());
        const qint64 size = qint64(firmware->size());
        if (size < valueSize) {
            Prompts::information(&dialog, title, QStringLiteral("Valore non trovato."));
            return false;
        }
        const int current = viewer->currentOffset();
        if (current >= 0 && current != anchor && current != leftAt)
            anchor = current;
        const qint64 gridStart = cells->cellStartOf(0);
        const qint64 pos = ValueSearch::startPosition(anchor, size, valueSize, gridStart);

        qint64 found = ValueSearch::find(firmware->data().data(), size, pattern, pos, forward, false, gridStart);
        if (found < 0) {
            Prompts::information(&dialog, title,
                                 forward ? QStringLiteral("Raggiunta la fine del file.\nLa ricerca riparte dall'inizio.")
                                         : QStringLiteral("Raggiunto l'inizio del file.\nLa ricerca riparte dalla fine."));
            // The message let events run: the document may have gone meanwhile.
            if (!documentOpen()) {
                Prompts::warning(&dialog, title, QStringLiteral("Nessun firmware attivo."));
                return false;
            }
            found = ValueSearch::find(firmware->data().data(), qint64(firmware->size()), pattern, pos, forward, true,
                                      gridStart);
        }
        if (found < 0) {
            Prompts::information(&dialog, title, QStringLiteral("Valore non trovato nel firmware."));
            return false;
        }
        anchor = found;
        viewer->goToOffset(int(found));
        leftAt = viewer->currentOffset();
        return true;
    });

    dialog.valueEdit()->setFocus();
    Prompts::execModelessDialog(&dialog);
}

// ---------------------------------------------------------------------------
// "Vai a offset...": also while a map window of the document is active.

void MainWindow::goToOffset()
{
    DocumentState* record = activeDocument();
    HexViewer* viewer = record ? record->hexViewer : nullptr;
    if (!viewer || !viewer->model()) {
        Prompts::information(this, QStringLiteral("Vai a offset"), QStringLiteral("Apri prima un firmware."));
        return;
    }
    bool ok = false;
    const QString typed = Prompts::getText(this, QStringLiteral("Vai all'indirizzo"), QStringLiteral("Indirizzo:"),
                                           QStringLiteral("00000000"), &ok);
    if (!ok)
        return;
    qint64 address = 0;
    if (!OffsetText::parseHex(typed, &address) || address < 0 || address >= viewer->model()->currentData().size()) {
        Prompts::warning(this, QStringLiteral("Vai all'indirizzo"), QStringLiteral("Indirizzo non valido."));
        return;
    }
    viewer->goToOffset(int(address)); // the keyboard goes to the page shown
}

// ---------------------------------------------------------------------------
// "Esporta firmware...": the current bytes, raw, to a chosen file. The
// document's path and modified state stay as they are. The target is asked
// as every export asks it (FirmwareExport): a name the editor reads as Intel
// HEX is refused, and an image read from Intel HEX is offered under its name
// with the extension ".bin".

void MainWindow::exportFirmware()
{
    const QString title = QStringLiteral("Esporta firmware");
    Firmware* firmware = activeFirmware();
    if (!firmware) {
        Prompts::warning(this, title, QStringLiteral("Nessun firmware attivo."));
        return;
    }
    QString suggested = QString::fromStdString(firmware->fileName());
    if (suggested.isEmpty())
        suggested = QStringLiteral("firmware.bin");
    const QString path = FirmwareExport::askTarget(this, suggested);
    if (path.isEmpty())
        return;
    if (!firmware->save(path.toStdString())) {
        Prompts::warning(this, title, QStringLiteral("Errore durante l'esportazione del firmware."));
        return;
    }
    statusBar()->showMessage(QStringLiteral("Firmware esportato: ") + path, 4000);
}

// ---------------------------------------------------------------------------
// "Calcolatrice...": the platform's calculator, started detached without
// arguments or working directory.

void MainWindow::openCalculator()
{
    const QString title = QStringLiteral("Calcolatrice");
    const QString program = Calculator::program();
    if (program.isEmpty()) {
        Prompts::warning(this, title,
                         QStringLiteral("Impossibile avviare la calcolatrice.\n\n"
                                        "Nessuna calcolatrice trovata nel sistema (%1).")
                             .arg(Calculator::desktopCalculators().join(QStringLiteral(", "))));
        return;
    }
    if (!launchDetached(program, {}))
        Prompts::warning(this, title, QStringLiteral("Impossibile avviare la calcolatrice."));
}
