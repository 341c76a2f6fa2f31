#pragma once

#include "support/RequiredChild.h"

#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QtTest>

// The gestures that open a row of the list of "Apri progetto" or of
// "Seleziona versione", through the real widgets of the shown dialog: a
// click on "Apri", Return or the keypad's Enter on the list, a double click
// on the row.
namespace OpenGesture {

inline QStringList all()
{
    return {QStringLiteral("Apri"), QStringLiteral("Return"), QStringLiteral("Enter"),
            QStringLiteral("double click")};
}

// `row` of `list` clicked, so that it is the current one, then opened with
// `gesture` (one of all()). A double click comes as the platform delivers
// it: a click, then a second press that is also a double click, and its
// release.
inline void open(QTreeWidget* list, QTreeWidgetItem* row, const QString& gesture)
{
    QWidget* cells = list->viewport();
    const QPoint at = list->visualItemRect(row).center();
    QVERIFY2(cells->rect().contains(at), "the row is not in view");
    QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, at);
    if (gesture == QLatin1String("double click")) {
        QTest::mousePress(cells, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(cells, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(cells, Qt::LeftButton, Qt::NoModifier, at);
    } else if (gesture == QLatin1String("Return")) {
        QTest::keyClick(list, Qt::Key_Return);
    } else if (gesture == QLatin1String("Enter")) {
        QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
    } else if (gesture == QLatin1String("Apri")) {
        QTest::mouseClick(requiredChild<QPushButton>(*list->window(), "openButton"), Qt::LeftButton);
    } else {
        QFAIL(qPrintable(QStringLiteral("no gesture ") + gesture));
    }
}

} // namespace OpenGesture
