#pragma once

#include <QObject>

#include <functional>

// The close guard of a document's sub-window: on the sub-window's close event
// it asks its callback, and a false answer keeps the sub-window open.
class SubWindowCloseFilter : public QObject
{
public:
    SubWindowCloseFilter(QObject* parent, std::function<bool()> callback);
    ~SubWindowCloseFilter() override;

    // Replaces the callback; without one every close goes on.
    void setCallback(std::function<bool()> callback);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> m_callback;
};
