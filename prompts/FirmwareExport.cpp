/*
 * Gives an export a file name that will not be read back as Intel HEX. It first turns a suggested
 * Intel HEX name into a .bin one and asks for the target through Prompts. A chosen name that still
 * reads as Intel HEX is refused with a warning, and an empty string then means no export.
 */
#include "prompts/FirmwareExport.h"

#include "firmware/Firmware.h"
#include "prompts/Prompts.h"

QString FirmwareExport::fileFilter()
{
    return QStringLiteral("Firmware (*.bin *.ori *.s19 *.mot);;Tutti i file (*.*)");
}

QString FirmwareExport::askTarget(QWidget* parent, const QString& suggested)
{
    const QString title = QStringLiteral("Esporta firmware");
    QString proposed = suggested;
    // For example, "engine.hex" becomes "engine.bin": left() keeps everything before the last dot.
    if (Firmware::readsAsIntelHex(proposed.toStdString()))
        proposed = proposed.left(proposed.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".bin");
    const QString path = Prompts::getSaveFileName(parent, title, proposed, fileFilter());
    if (path.isEmpty())
        return QString();
    // Checked again because the user can type any name in the dialog, whatever the filter offers.
    if (Firmware::readsAsIntelHex(path.toStdString())) {
        Prompts::warning(parent, title,
                         QStringLiteral("Il firmware viene esportato in binario: un file con estensione .hex o .ihx "
                                        "verrebbe letto come Intel HEX e non si riaprirebbe.\n\n"
                                        "Scegli un nome con un'altra estensione, per esempio .bin."));
        return QString();
    }
    return path;
}
