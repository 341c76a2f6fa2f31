// The main window's online commands: the sign-in dialog, the driver request
// dialog and the about box.

#include "mainwindow/MainWindow.h"

#include "online/AboutDialog.h"
#include "online/AccountDialog.h"
#include "online/ApiClient.h"
#include "online/DriverRequestDialog.h"
#include "prompts/Prompts.h"
#include "resources/TorvaneResources.h"

#include <QSettings>

// Runs the sign-in dialog on the shared API client; only a dialog that is accepted and also
// reports success has its customer code kept.
void MainWindow::openAccountDialog()
{
    AccountDialog dialog(apiClient, this);
    if (Prompts::execDialog(&dialog) == QDialog::Accepted && dialog.succeeded()) {
        QSettings settings(QStringLiteral("Torvane"), QStringLiteral("Torvane"));
        // The code goes into the application's QSettings under ApiClient's last-customer-code key,
        // where a later run can read it back.
        settings.setValue(QString::fromLatin1(ApiClient::LastCustomerCodeKey), dialog.customerCode());
    }
}

void MainWindow::showDriverRequestDialog()
{
    DriverRequestDialog dialog(apiClient, this);
    // Each preset serves exactly one dialog.
    const QString file = pendingDriverRequestFile;
    const QString brand = pendingDriverRequestBrand;
    const QString ecuFamily = pendingDriverRequestEcuFamily;
    // The pending values are cleared before the dialog runs, so a cancelled dialog still leaves
    // the next request blank.
    pendingDriverRequestFile.clear();
    pendingDriverRequestBrand.clear();
    pendingDriverRequestEcuFamily.clear();
    dialog.setPreset(file, brand, ecuFamily);
    Prompts::execDialog(&dialog);
}

void MainWindow::showAboutDialog()
{
    // The resources are loaded before the about dialog is built.
    TorvaneResources::ensureLoaded();
    AboutDialog dialog(this);
    Prompts::execDialog(&dialog);
}
