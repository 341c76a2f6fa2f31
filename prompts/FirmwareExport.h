#pragma once

#include <QString>

class QWidget;

// Where an image is exported to. Every export writes the bytes raw, whatever
// the name, so a name that the editor reads as Intel HEX (.hex, .ihx, in any
// case) is not taken: that file would not open again as the same bytes.
namespace FirmwareExport {

// The file filter of the export dialogs (no Intel HEX pattern among them).
QString fileFilter();

// Asks for the target of an export with the save dialog "Esporta firmware"
// (parent `parent`), proposing `suggested` (an Intel HEX name with the
// extension ".bin" instead). A chosen name read as Intel HEX is refused with
// a warning. Empty when the dialog is cancelled or the name refused.
QString askTarget(QWidget* parent, const QString& suggested);

} // namespace FirmwareExport
