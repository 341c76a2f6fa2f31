#pragma once

#include "online/PendingCall.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class ApiClient;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

// The driver request dialog ("Richiesta Driver"): the original firmware file
// as read from the ECU, the vehicle brand, the ECU family and free notes, sent
// to the online service through the given client (which needs the bearer token
// of a sign-in). Built apart from running it: the main window builds it,
// gives it the preset, and runs it through the prompt seam.
//
// Widgets reached by tests carry object names: "pathEdit", "chooseFileButton",
// "sizeLabel", "brandEdit", "ecuFamilyEdit", "notesEdit", "sendButton".
class DriverRequestDialog : public QDialog
{
    Q_OBJECT

public:
    DriverRequestDialog(ApiClient* api, QWidget* parent = nullptr);

    // Pre-fills the dialog: the file only when `path` names an existing
    // regular file (then "Invia richiesta" is enabled), brand and ECU family as given.
    void setPreset(const QString& path, const QString& brand, const QString& ecuFamily);

    // "Dimensione: %1 KB", the size in KiB with one decimal.
    static QString sizeText(qint64 bytes);

    // "Seleziona file...": the file chooser; cancelling changes nothing.
    void chooseDriverRequestFile();
    // "Invia richiesta": checks the entries, then sends the request.
    void sendDriverRequest();
    // The client's answer to the request this dialog sent.
    void onDriverRequestFinished(bool ok, const QString& message, qlonglong requestId);

    // Closing the dialog drops the answer to a request still running.
    void done(int result) override;

private:
    void showFile(const QString& path);
    void setSending(bool sending);

    QPointer<ApiClient> m_api;
    QLineEdit* m_pathEdit = nullptr;
    // The file chosen, exactly as named (its field shows it with the
    // platform's separators); empty without one.
    QString m_path;
    QPushButton* m_chooseButton = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QLineEdit* m_brandEdit = nullptr;
    QLineEdit* m_ecuFamilyEdit = nullptr;
    QTextEdit* m_notesEdit = nullptr;
    QPushButton* m_sendButton = nullptr;
    bool m_sending = false;
    PendingCall m_call;
};
