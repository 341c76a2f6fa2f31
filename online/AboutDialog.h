#pragma once

#include <QDialog>
#include <QString>

class ApiClient;
class QLabel;

// The about box ("Info su Torvane"): logo, product name, installed version,
// the service root, the customer code of the last sign-in and the result of a
// version check of its own. Its client is private (a child of the dialog), so
// the main window's update check never sees that reply, and a reply still
// running when the box closes goes with it. The logo is read from the
// embedded resources, which the caller has registered.
//
// Labels reached by tests carry object names: "logoLabel", "versionLabel",
// "serverLabel", "customerCodeLabel", "serverStateLabel", "latestVersionLabel",
// "updateKindLabel"; the private client is "aboutApiClient".
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    // Builds the box and starts its version check against the service root of
    // the settings; the answer arrives once an event loop runs.
    explicit AboutDialog(QWidget* parent = nullptr);

    ApiClient* apiClient() const { return m_api; }

    // Fills "Stato server:", "Ultima versione disponibile:" and "Tipo aggiornamento:".
    void onAboutVersionCheckFinished(bool ok, const QString& message, const QString& latestVersion, bool mandatory);

private:
    ApiClient* m_api = nullptr;
    QLabel* m_serverStateLabel = nullptr;
    QLabel* m_latestVersionLabel = nullptr;
    QLabel* m_updateKindLabel = nullptr;
};
