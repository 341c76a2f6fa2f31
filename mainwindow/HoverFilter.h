#pragma once

#include <QObject>

#include <functional>

// Calls one function when the mouse enters the watched widget and another when
// it leaves it; either may be empty. It never consumes an event.
class HoverFilter : public QObject
{
public:
    HoverFilter(QObject* parent, std::function<void()> onEnter, std::function<void()> onLeave);
    ~HoverFilter() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_onEnter;
    std::function<void()> m_onLeave;
};
