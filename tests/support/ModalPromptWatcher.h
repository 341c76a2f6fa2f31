#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

// For tests of the real prompts: waits, inside the prompt's own event loop,
// for the modal widget of type T to open and hands it to `act`, which closes
// it. When none opens within `patienceMs` (five seconds unless the prompt
// waits for an answer: see AnswerAllowance), whatever modal widget is open is
// closed so the test ends; seen() then says false.
template <typename T>
class ModalPromptWatcher
{
public:
    explicit ModalPromptWatcher(std::function<void(T*)> act, int patienceMs = 5000)
        : m_act(std::move(act))
        , m_patienceTicks(patienceMs / TickMs)
    {
        m_timer.setInterval(TickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start();
    }

    bool seen() const { return m_seen; }

private:
    void look()
    {
        auto* prompt = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!prompt) {
            if (++m_ticks > m_patienceTicks) {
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

    static constexpr int TickMs = 10;

    std::function<void(T*)> m_act;
    int m_patienceTicks;
    QTimer m_timer;
    int m_ticks = 0;
    bool m_seen = false;
};
