/*
 * An event filter that can veto close events. Other events, and any close when no callback is set,
 * pass through untouched.
 */
#include "mainwindow/SubWindowCloseFilter.h"

#include <QEvent>

#include <utility>

SubWindowCloseFilter::SubWindowCloseFilter(QObject* parent, std::function<bool()> callback)
    : QObject(parent)
    , m_callback(std::move(callback))
{
}

SubWindowCloseFilter::~SubWindowCloseFilter() = default;

void SubWindowCloseFilter::setCallback(std::function<bool()> callback)
{
    m_callback = std::move(callback);
}

bool SubWindowCloseFilter::eventFilter(QObject* watched, QEvent* event)
{
    Q_UNUSED(watched);
    if (event->type() != QEvent::Close || !m_callback)
        return false;
    if (m_callback())
        return false;
    // Ignoring the event and returning true keeps the close from reaching the sub-window, so it
    // stays open.
    event->ignore();
    return true;
}
