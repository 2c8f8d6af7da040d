/*
 * Matches requests to their answers through a fixed pool of tagged slots. Request takes a free
 * slot, sends the payload stamped with that slot's tag and waits on the slot's event.
 * DoClientRevData finds the busy slot whose tag an incoming payload carries, stores the payload
 * and wakes the waiter. DoClientDisconnected wakes every waiter that has no answer yet, so its
 * request fails. Other payloads go to OnMessage. A shared alive flag, cleared by the destructor,
 * lets code that waited or called out return without touching a destroyed object.
 */
#include "IPTrading.h"

#include "foundation/Log.h"

#include <QElapsedTimer>

TIPClientTrading::TIPClientTrading(QObject *owner)
    : TIPClientBase(owner)
    , m_alive(std::make_shared<bool>(true))
{
    // Distinct, non-zero, opaque tags: slot number + 1 times an odd constant (a bijection
    // of the 32-bit numbers, so no two slots share a tag and none is 0).
    for (int i = 0; i < PoolSize; ++i)
        m_slots[size_t(i)].tag = quint32(i + 1) * 0x9E3779B1u;
}

// The flag is cleared here, not freed: any waiting Request, probe or handler call holds its own
// copy of the shared pointer and reads false when it resumes.
TIPClientTrading::~TIPClientTrading()
{
    *m_alive = false;
}

int TIPClientTrading::allocateSlot()
{
    // The search is round-robin, starting after the slot handed out last and then wrapping to the
    // start. A slot just freed is therefore reused as late as possible, so a late answer is less
    // likely to meet a new request with the same tag.
    for (int i = m_lastSlot + 1; i < PoolSize; ++i)
        if (!m_slots[size_t(i)].busy)
            return m_lastSlot = i;
    for (int i = 0; i < m_lastSlot; ++i)
        if (!m_slots[size_t(i)].busy)
            return m_lastSlot = i;
    WriteLog(QStringLiteral("!!! Error TIPClientTrading Message pool to small"));
    // -1 when no free slot was found; Request then fails without sending anything.
    return -1;
}

bool TIPClientTrading::Request(qint16 code, QByteArrayView body, qint16 &respCode, QByteArrayView &respBody)
{
    // The outputs are cleared first, so every false return leaves them empty.
    respCode = 0;
    respBody = QByteArrayView();
    // A closed link is reopened once; if it is still closed, the host cannot be reached.
    if (!IsConnected())
        SetActive(true);
    if (!IsConnected())
        return false;
    const int index = allocateSlot();
    if (index < 0)
        return false;
    TSlot &slot = m_slots[size_t(index)];
    // The slot is marked busy before sending so that an answer arriving during the wait can find
    // it. Reset drops a signal left over from the slot's previous use.
    slot.busy = true;
    slot.answered = false;
    slot.wait.Reset();

    bool result = false;
    if (!SendFrame(BuildFrame(BuildTradingPayload(slot.tag, code, body), Compress))) {
        WriteLog(QStringLiteral("Client.SetDataToSend Error"));
    } else {
        // The flag is copied before the wait because the object may be destroyed while waiting;
        // after that, the slot and members must not be touched.
        const std::shared_ptr<bool> alive = m_alive;
        // Ends when the answer arrives, the link is lost, or the time-out passes.
        slot.wait.Wait(WaitTimeout);
        if (!*alive)
            return false;
        // answered stays false after a time-out or a lost link, so the request fails.
        if (slot.answered) {
            TTradingPacket packet;
            // The stored response is the whole payload, header included, so it is split again
            // here. respBody points into slot.response.
            if (SplitTradingPayload(slot.response, packet)) {
                respCode = packet.code;
                respBody = packet.body;
                result = true;
            }
        }
    }
    // Once busy is cleared, a late answer for this tag finds no busy slot and goes to OnMessage.
    slot.busy = false;
    slot.wait.Reset();
    return result;
}

bool TIPClientTrading::Post(qint16 code, QByteArrayView body)
{
    if (!IsConnected())
        SetActive(true);
    if (!IsConnected())
        return false;
    // Tag 0 never matches a slot, so any reply the server sends goes to OnMessage.
    return SendFrame(BuildFrame(BuildTradingPayload(0, code, body), Compress));
}

bool TIPClientTrading::ProbeServer(const QString &host, int port, qint64 &elapsedMs)
{
    elapsedMs = 0;
    if (host.isEmpty() || port == 0)
        return false;
    const QString savedHost = RemoteHost;
    const int savedPort = RemotePort;
    // The channel is dropped and pointed at the probed server. The old host and port are put back
    // at the end, leaving the channel disconnected.
    SetActive(false);
    Timeout = 1;
    RemoteHost = host;
    RemotePort = port;
    SetActive(true);

    bool answered = false;
    if (IsConnected()) {
        const std::shared_ptr<bool> alive = m_alive;
        QElapsedTimer clock;
        clock.start();
        qint16 respCode = 0;
        QByteArrayView respBody;
        const QByteArray probeBody(ProbeBodyBytes, '\0');
        const bool ok = Request(ProbeCode, probeBody, respCode, respBody);
        if (!*alive)
            return false;
        // The time covers the whole request, including the full wait when no answer comes.
        elapsedMs = clock.elapsed();
        // Only an answer that carries the probe code counts as reached.
        answered = ok && respCode == ProbeCode;
    }
    SetActive(false);
    RemoteHost = savedHost;
    RemotePort = savedPort;
    return answered;
}

void TIPClientTrading::DoClientDisconnected()
{
    int waiting = 0;
    for (TSlot &slot : m_slots)
        if (slot.busy && !slot.answered) {
            ++waiting;
            slot.wait.Signal();
        }
    if (waiting > 0)
        WriteLogFmt("TIPClientTrading: link lost, %d waiting request(s) failed", waiting);
    TIPClientBase::DoClientDisconnected();
}

void TIPClientTrading::DoClientRevData(QByteArrayView data)
{
    TTradingPacket packet;
    if (!SplitTradingPayload(data, packet)) {
        WriteLogFmt("TIPClientTrading: dropped a payload of %d bytes, shorter than its header", int(data.size()));
        return;
    }
    TSlot *target = nullptr;
    // Tag 0 marks a one-way payload and never matches a slot.
    if (packet.tag != 0)
        for (TSlot &slot : m_slots)
            if (slot.busy && slot.tag == packet.tag) {
                target = &slot;
                break;
            }
    if (target) {
        target->response = data.toByteArray();
        target->answered = true;
        target->wait.Signal();
    } else if (OnMessage) {
        const std::shared_ptr<bool> alive = m_alive;
        // The handler may destroy this object, so the flag is checked before the base class is
        // called.
        OnMessage(this, packet.code, packet.body);
        if (!*alive)
            return;
    }
    // Every payload that splits reaches the base class: matched ones, handed-out ones, and those
    // with no handler.
    TIPClientBase::DoClientRevData(data);
}
