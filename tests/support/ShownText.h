#pragma once

#include <QCoreApplication>
#include <QMessageBox>
#include <QSize>
#include <QString>

// The size of a message box showing `text` as the editor and the updater show
// theirs (plain text, one Ok button): a box decides where its text wraps when
// it is shown, so it is shown for a moment.
inline QSize shownBoxSize(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Torvane"), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.show();
    QCoreApplication::processEvents();
    const QSize size = box.size();
    box.hide();
    return size;
}

// Whether a box showing `text` fits a small screen (1024 x 600): what came
// from outside reached it only as an excerpt.
inline bool boxFitsSmallScreen(const QString& text)
{
    const QSize size = shownBoxSize(text);
    return size.width() <= 1024 && size.height() <= 600;
}
