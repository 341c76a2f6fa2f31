#include "projects/DialogParts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace DialogParts {

QLabel* addHeading(QVBoxLayout* layout, const QString& text, int pixelSize)
{
    auto* heading = new QLabel(text);
    heading->setObjectName(QStringLiteral("headingLabel"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(
        QStringLiteral("QLabel { color: #269653; font-size: %1px; font-weight: bold; padding: 8px;}").arg(pixelSize));
    layout->addWidget(heading);
    return heading;
}

QLabel* sectionLabel(const QString& text, const QString& styleSheet)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(styleSheet);
    return label;
}

void addOpenButtons(QDialog* dialog, QVBoxLayout* layout, QTreeWidget* list)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Annulla"), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* open = new QPushButton(QStringLiteral("Apri"), dialog);
    open->setObjectName(QStringLiteral("openButton"));
    open->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #269653; color: white; border: none; border-radius: 4px; "
        "padding: 6px 24px; font-weight: 600;}QPushButton:hover { background-color: #31ad64;}"));
    buttons->addWidget(cancel);
    buttons->addWidget(open);
    layout->addLayout(buttons);
    // Return and Enter, which the list passes on, click the dialog's default
    // button: "Apri". Left to itself the dialog would make the first button,
    // "Annulla", its default, and a row its accept() refused would close the
    // list. The list's activation, which Return and a double click also give,
    // stays unconnected, so that each gesture accepts once.
    open->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(open, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, dialog, &QDialog::accept);
}

} // namespace DialogParts
