/*
 * Passes the percentage back through `percent` and writes it there only when the prompt is
 * accepted.
 */
#include "prompts/PercentPrompt.h"

#include "prompts/Prompts.h"

bool PercentPrompt::ask(QWidget* parent, double* percent)
{
    bool ok = false;
    const double value = Prompts::getDouble(parent, QStringLiteral("Modifica in percentuale"),
                                            QStringLiteral("Percentuale:"), 5.0, -1000.0, 1000.0, 2, &ok);
    if (ok)
        *percent = value;
    return ok;
}
