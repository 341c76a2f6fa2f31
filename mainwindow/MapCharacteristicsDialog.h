#pragma once

#include <QDialog>
#include <QString>

class QFormLayout;
class QLineEdit;
struct MapDefinition;

// "Caratteristiche mappa" of the main window: a read-only sheet of one saved
// map (name, description, unit, COMPU_METHOD, the Z, X and Y addresses and
// the size) with a single OK button. Nothing is read back.
class MapCharacteristicsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MapCharacteristicsDialog(const MapDefinition& map, QWidget* parent = nullptr);

    // The field of the row labelled `label` ("Nome:", "Indirizzo Z:", ...), null when there is none.
    QLineEdit* field(const QString& label) const;

    // An address as the sheet shows it: "0X" and 8 upper-case hexadecimal
    // digits; "-" for a negative address when `dashWhenNegative`.
    static QString addressText(int address, bool dashWhenNegative);

private:
    QFormLayout* m_form = nullptr;
};
