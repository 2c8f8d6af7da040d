#pragma once
// The trading channel: requests carry a tag naming one of 100 message slots, and the
// caller waits (with the event loop running) for the answer with the same tag. Every
// other payload — notices, pushed records, answers that came too late — goes to
// OnMessage. Also one-way messages and the probe that times a server's answer.
#include "foundation/EventWait.h"
#include "net/IPServer.h"

#include <QByteArray>
#include <array>
#include <functional>
#include <memory>

class TIPClientTrading : public TIPClientBase
{
    Q_OBJECT
public:
    static constexpr int PoolSize = 100;
    static constexpr qint16 ProbeCode = -1;
    static constexpr int ProbeBodyBytes = 1024;

    // body is valid only during the call.
    using TMessageEvent = std::function<void(TIPClientTrading *sender, qint16 code, QByteArrayView body)>;

    explicit TIPClientTrading(QObject *owner = nullptr);
    ~TIPClientTrading() override;

    // Sends one request and waits up to WaitTimeout for its answer. On true, respCode is
    // the answer's code and respBody its body, valid until this slot receives another
    // answer (99 requests later at the earliest): decode it at once. On false both are empty.
    bool Request(qint16 code, QByteArrayView body, qint16 &respCode, QByteArrayView &respBody);
    // Sends a one-way message (tag 0). True when it could be handed to the connection.
    bool Post(qint16 code, QByteArrayView body);
    // Connects to host:port, sends the probe request and times the answer; the channel is
    // disconnected afterwards and keeps its previous host and port.
    bool ProbeServer(const QString &host, int port, qint64 &elapsedMs);

    TMessageEvent OnMessage;
    int WaitTimeout = 5000;

    // The slot handed out last (0 before the first request) and a slot's tag.
    int LastSlot() const { return m_lastSlot; }
    quint32 SlotTag(int slot) const { return m_slots[size_t(slot)].tag; }

protected:
    void DoClientRevData(QByteArrayView data) override;
    // A lost link ends every waiting request at once: its answer can no longer come.
    void DoClientDisconnected() override;

private:
    struct TSlot
    {
        quint32 tag = 0;
        bool busy = false;
        bool answered = false;
        QByteArray response;
        TEventWait wait;
    };
    int allocateSlot();

    std::array<TSlot, PoolSize> m_slots;
    int m_lastSlot = 0;
    std::shared_ptr<bool> m_alive;
};
