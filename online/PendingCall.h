#pragma once

#include <QtGlobal>

// The one call of an ApiClient whose answer a dialog waits for. The dialog
// starts the call through start() and takes an answer only when takes() says
// it is this call's: answers to calls of other dialogs (one closed before its
// answer came, say) and to its own abandoned calls are dropped.
//
// A call that fails before it is sent answers inside the call itself, before
// its id is known; start() takes that answer as the call's own.
class PendingCall
{
public:
    // Runs `send`, which makes the call and returns its id.
    template<typename Send>
    void start(Send send)
    {
        m_id = Starting;
        const quint64 id = send();
        if (m_id == Starting)
            m_id = id;
    }

    // Whether an answer with this call id is the awaited one; if so the call
    // is no longer awaited.
    bool takes(quint64 id)
    {
        if (m_id == None || (m_id != Starting && m_id != id))
            return false;
        m_id = None;
        return true;
    }

    // Stops waiting: later answers are dropped.
    void abandon() { m_id = None; }
    bool awaited() const { return m_id != None; }

private:
    static constexpr quint64 None = 0;
    static constexpr quint64 Starting = ~quint64(0);
    quint64 m_id = None;
};
