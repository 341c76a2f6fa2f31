#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

// For tests of the real prompts: waits, inside the prompt's own event loop,
// for the modal widget of type T to open and hands it to `act`, which closes
// it. When none opens within five seconds, whatever modal widget is open is
// closed so the test ends; seen() then says false.
template <typename T>
class ModalPromptWatcher
{
public:
    explicit ModalPromptWatcher(std::function<void(T*)> act)
        : m_act(std::move(act))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start();
    }

    bool seen() const { return m_seen; }

private:
    void look()
    {
        auto* prompt = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!prompt) {
            if (++m_ticks > 500) {
                m_timer.stop();
                if (QWidget* other = QApplication::activeModalWidget())
                    other->close();
            }
            return;
        }
        m_timer.stop();
        m_seen = true;
        m_act(prompt);
    }

    std::function<void(T*)> m_act;
    QTimer m_timer;
    int m_ticks = 0;
    bool m_seen = false;
};
