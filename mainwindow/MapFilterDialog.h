#pragma once

#include "mainwindow/MapFilter.h"

#include <QDialog>

class QLineEdit;

// "Filtro mappe - Torvane": four single-line fields (name, description, unit,
// COMPU_METHOD) that filter the saved maps of one document as the user types.
// The dialog is non-modal, has no buttons and deletes itself when closed;
// the main window connects the fields to its filter and restores the list
// when the dialog finishes.
class MapFilterDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MapFilterDialog(QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* descriptionField() const { return m_description; }
    QLineEdit* unitField() const { return m_unit; }
    QLineEdit* compuMethodField() const { return m_compuMethod; }

    // The four texts, trimmed.
    MapFilter filter() const;

private:
    QLineEdit* m_name = nullptr;
    QLineEdit* m_description = nullptr;
    QLineEdit* m_unit = nullptr;
    QLineEdit* m_compuMethod = nullptr;
};
