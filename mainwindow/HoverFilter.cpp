/*
 * Runs the matching stored callback when a watched object receives QEvent::Enter or QEvent::Leave,
 * skipping a callback that is empty.
 */
#include "mainwindow/HoverFilter.h"

#include <QEvent>

HoverFilter::HoverFilter(QObject* parent, std::function<void()> onEnter, std::function<void()> onLeave)
    : QObject(parent)
    , m_onEnter(std::move(onEnter))
    , m_onLeave(std::move(onLeave))
{
}

HoverFilter::~HoverFilter() = default;

bool HoverFilter::eventFilter(QObject* watched, QEvent* event)
{
    // The watched object is not checked, so one filter installed on several widgets reacts to all
    // of them.
    if (event->type() == QEvent::Enter && m_onEnter)
        m_onEnter();
    else if (event->type() == QEvent::Leave && m_onLeave)
        m_onLeave();
    return QObject::eventFilter(watched, event);
}
