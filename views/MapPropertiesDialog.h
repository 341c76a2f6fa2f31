#pragma once

#include "views/MapWindow.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTextEdit;

// "Caratteristiche mappa": names a map window's map and sets its scaling, its
// data organisation and its axes, through the window's own operations: the
// organisation lists preview at once (the window re-reads its snapshot), the
// axis sources and the "Come cursore Hexdump" buttons act and are sent at
// once, everything else is handed to the window on OK. Anything but OK puts
// the window's read formats back.
//
// Built apart from running it: `MapWindow::showPropertiesDialog` builds one on
// its stack and runs it through `Prompts::execDialog`.
class MapPropertiesDialog : public QDialog
{
    Q_OBJECT

public:
    // Tab 0 "Mappa", 1 "Asse X", 2 "Asse Y" (3 "Commento").
    MapPropertiesDialog(MapWindow* window, int tab);
    ~MapPropertiesDialog() override;

    // The fields of the "Mappa" tab.
    struct MapFields
    {
        QLineEdit* name = nullptr;
        QLineEdit* description = nullptr;
        QLineEdit* unit = nullptr;
        QLineEdit* compuMethod = nullptr;
        QLineEdit* zAddress = nullptr;
        QLineEdit* xAddress = nullptr;
        QLineEdit* yAddress = nullptr;
        QComboBox* type = nullptr;
        QSpinBox* columns = nullptr;
        QSpinBox* rows = nullptr;
        QComboBox* organisation = nullptr;
        QComboBox* numberFormat = nullptr;
        QDoubleSpinBox* factor = nullptr;
        QDoubleSpinBox* offset = nullptr;
        QCheckBox* reciprocal = nullptr;
        QSpinBox* decimals = nullptr;
    };
    // The fields of an axis tab ("Asse X", "Asse Y").
    struct AxisFields
    {
        QLineEdit* name = nullptr;
        QLineEdit* unit = nullptr;
        QLineEdit* compuMethod = nullptr;
        QComboBox* source = nullptr;
        QLineEdit* address = nullptr;
        QPushButton* fromHexCursor = nullptr;
        QComboBox* organisation = nullptr;
        QComboBox* numberFormat = nullptr;
        QDoubleSpinBox* factor = nullptr;
        QDoubleSpinBox* offset = nullptr;
        QSpinBox* decimals = nullptr;
        QCheckBox* invert = nullptr;
    };

    QTabWidget* tabs() const { return m_tabs; }
    QDialogButtonBox* buttons() const { return m_buttons; }
    const MapFields& mapFields() const { return m_map; }
    const AxisFields& xAxisFields() const { return m_x; }
    const AxisFields& yAxisFields() const { return m_y; }
    QTextEdit* commentEdit() const { return m_comment; }

    // Previews of the "Organizzazione dati" lists: the window reads its values
    // (or the axis) in that organisation until the dialog closes. An
    // organisation that would put them past the end of the image is refused
    // with a message, and the list shows again what the window reads.
    void previewValueFormat(int index);
    void previewXAxisFormat(int index);
    void previewYAxisFormat(int index);
    // "Fonte dei dati": numbered axis 1, 2, 3 ... or read from the image ("Eprom"); sent at once.
    void applyXAxisSource(const QString& text);
    void applyYAxisSource(const QString& text);
    // "Come cursore Hexdump": the source becomes "Eprom" and the window asks
    // for the hex view's cursor as the axis address.
    void takeXAxisFromHexCursor();
    void takeYAxisFromHexCursor();
    // OK: reads the fields back into the window and its definition, sends them,
    // accepts; when the window refuses them (a map past the end of the image)
    // it shows why and the dialog stays open.
    void applyProperties();
    // Cancel: puts the read formats back, re-reads, rejects.
    void cancelProperties();
    // The window's read formats back to the applied ones, values and axes re-read.
    void revertPreviews();

    // An address as eight upper-case hexadecimal digits; empty for none (negative).
    static QString addressText(int address);

private:
    QWidget* buildMapTab();
    QWidget* buildAxisTab(bool xAxis);
    void previewAxisFormat(bool xAxis, int index);
    void refuseOrganisation(QComboBox* list, int shown, const QString& refusal);
    void applyAxisSource(bool xAxis, const QString& text);
    void takeAxisFromHexCursor(bool xAxis);
    // The settings the fields hold now, texts as they stand in their boxes.
    MapWindow::Properties fieldValues() const;

    QPointer<MapWindow> m_window;
    // The window's settings as the dialog opened on them, and as its fields
    // showed them then.
    MapWindow::Properties m_given;
    MapWindow::Properties m_shown;
    QTabWidget* m_tabs = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    MapFields m_map;
    AxisFields m_x;
    AxisFields m_y;
    QTextEdit* m_comment = nullptr;
};
