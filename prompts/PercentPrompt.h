#pragma once

class QWidget;

// "Modifica in percentuale": the percentage the hex table, the 2D graph and
// the map window ask for before they change the selected values by it.
namespace PercentPrompt {

// Asks for the percentage (title "Modifica in percentuale", label
// "Percentuale:", 5 at first, from -1000 to 1000 with 2 decimals; parent
// `parent`). False when the prompt is cancelled.
bool ask(QWidget* parent, double* percent);

} // namespace PercentPrompt
