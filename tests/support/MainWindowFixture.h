#pragma once

// What the main-window tests share: a main window whose credentials stay in
// memory, documents opened from bytes, menu entries found by their path, drops
// handed to the window, and the widgets of a document. The editor's settings
// go to a folder of the test program's own with a TestSettings member.
#include "firmware/Firmware.h"
#include "firmware/MapDefinition.h"
#include "hextable/HexViewer.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MapItemRoles.h"
#include "support/FakeCredentialStore.h"
#include "support/MenuEntry.h"
#include "support/TestBytes.h"
#include "support/TestSettings.h"
#include "views/Hex2DView.h"
#include "views/MapWindow.h"

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QDropEvent>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QString>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include <cstdint>
#include <vector>

namespace MainWindowFixture {

namespace detail {
// Made before the window and gone after it (a base class before the window's).
struct InMemoryCredentials
{
    FakeCredentialStore credentials;
};
} // namespace detail

// A main window, or a window class made from it, for one test. Its credential
// store lives in memory (`credentials`), so nothing reaches the platform's
// store. The test declares its FakePrompts before the window, so that every
// prompt of the window is answered, also while it closes.
template <typename Window = MainWindow>
class TestWindowOf : public detail::InMemoryCredentials, public Window
{
public:
    // Opens `firmware` (the document takes it) with `maps` as a new document,
    // which becomes the active one; its record.
    DocumentState* openDocument(Firmware* firmware, const QList<MapDefinition>& maps = {})
    {
        this->createDocumentFromFirmware(firmware, maps);
        return this->activeDocument();
    }
};

using TestWindow = TestWindowOf<>;

// Shows the window at a desktop size, so that the table's cells and the 2D
// page's bands lie where a user sees them; false when it never got on screen.
inline bool shownOnScreen(QWidget& window)
{
    window.resize(1400, 900);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// ---------------------------------------------------------------------------
// Images

// An image of these bytes named by `path`, for a document to take.
inline Firmware* imageOf(const QByteArray& bytes, const QString& path = QStringLiteral("/data/ecu/golf.bin"))
{
    auto* firmware = new Firmware;
    firmware->setData(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    firmware->setFilePath(path.toStdString());
    return firmware;
}

// An image of `size` bytes counting up (byte i = i mod 251) named by `path`.
inline Firmware* countingImage(const QString& path = QStringLiteral("/data/ecu/golf.bin"), int size = 4096)
{
    return imageOf(countingBytes(size), path);
}

// The image's bytes as they are now.
inline QByteArray bytesOf(const Firmware& firmware)
{
    return QByteArray(reinterpret_cast<const char*>(firmware.data().data()), qsizetype(firmware.size()));
}

// A map of `rows` x `columns` values at `offset`, every other field as a new definition has it.
inline MapDefinition mapAt(int offset, int rows, int columns, const QString& name = QStringLiteral("M"))
{
    MapDefinition map;
    map.name = name;
    map.mapOffset = offset;
    map.rows = rows;
    map.columns = columns;
    return map;
}

// ---------------------------------------------------------------------------
// Menus and actions

// The text without its mnemonic ampersands.
inline QString plain(const QString& text)
{
    return MenuEntry::plain(text);
}

// A menu entry by its path of plain texts, e.g. "File > Importa / Esporta >
// Esporta firmware..."; null when there is none.
inline QAction* entry(QMainWindow& window, const QString& path)
{
    return MenuEntry::find(window, path);
}

// Triggers the menu entry at `path`; the test fails when there is none.
inline void trigger(QMainWindow& window, const QString& path)
{
    QAction* action = entry(window, path);
    QVERIFY2(action, qPrintable(path));
    action->trigger();
}

// A main-window action by its object name.
inline QAction* action(QMainWindow& window, const char* name)
{
    return window.findChild<QAction*>(QString::fromLatin1(name));
}

// ---------------------------------------------------------------------------
// Drops

// Hands a drop of `mime` to the window the way a finished drag does (the
// application routes drops only to the target of a running drag); whether the
// window accepted it.
inline bool drop(QWidget& window, const QMimeData& mime)
{
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    event.setAccepted(false);
    static_cast<QObject&>(window).event(&event);
    return event.isAccepted();
}

// A drop of the file at `path`.
inline bool drop(QWidget& window, const QString& path)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    return drop(window, mime);
}

// ---------------------------------------------------------------------------
// Widgets of the window and its documents

inline QMdiArea* areaOf(QMainWindow& window)
{
    return window.findChild<QMdiArea*>(QStringLiteral("mdiArea"));
}

// The maps tree of the Database panel.
inline QTreeWidget* treeOf(QMainWindow& window)
{
    return window.findChild<QTreeWidget*>(QStringLiteral("mapsTree"));
}

// The pages ("Text", "2D", "3D") of the document that shows `viewer`.
inline QStackedWidget* stackOf(const HexViewer* viewer)
{
    return viewer ? qobject_cast<QStackedWidget*>(viewer->parentWidget()) : nullptr;
}

inline QStackedWidget* stackOf(const DocumentState* record)
{
    return stackOf(record->hexViewer);
}

// The pages of the active document; null without one.
inline QStackedWidget* stackOf(MainWindow& window)
{
    return stackOf(window.activeHexViewer());
}

// The sub-window that holds the document of `record`; null when there is none.
inline QMdiSubWindow* subWindowOf(QMainWindow& window, const DocumentState* record)
{
    for (QMdiSubWindow* sub : areaOf(window)->subWindowList()) {
        if (sub->widget() && sub->widget()->isAncestorOf(record->hexViewer))
            return sub;
    }
    return nullptr;
}

// A page button of the document of `record` ("documentTextButton",
// "document2DButton", "document3DButton"), also while a map window is active.
inline QPushButton* pageButtonOf(QMainWindow& window, const DocumentState* record, const char* name)
{
    QMdiSubWindow* sub = subWindowOf(window, record);
    return sub && sub->widget() ? sub->widget()->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
}

// The map windows among the sub-windows, in their order; only those opened
// from the 2D view of `record` when it is given.
inline QList<MapWindow*> mapWindowsOf(QMainWindow& window, const DocumentState* record = nullptr)
{
    QList<MapWindow*> found;
    for (QMdiSubWindow* sub : areaOf(window)->subWindowList()) {
        auto* mapWindow = qobject_cast<MapWindow*>(sub->widget());
        if (mapWindow
            && (!record
                || mapWindow->property("sourceHex2DViewPtr").toULongLong() == qulonglong(quintptr(record->hex2DView))))
            found.append(mapWindow);
    }
    return found;
}

// The label that shows a map's details while the pointer rests on its item.
inline QLabel* hoverLabel()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("mapHoverLabel"))
            return qobject_cast<QLabel*>(widget);
    }
    return nullptr;
}

// The texts of the item's children, in order.
inline QStringList childTexts(const QTreeWidgetItem* item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts.append(item->child(i)->text(0));
    return texts;
}

// The map indexes of the item's children, in order.
inline QList<int> childIndexes(const QTreeWidgetItem* item)
{
    QList<int> indexes;
    for (int i = 0; i < item->childCount(); ++i)
        indexes.append(item->child(i)->data(0, MapIndexRole).toInt());
    return indexes;
}

} // namespace MainWindowFixture
