#pragma once
// Holds back what the trading port sends while the writes it reports wait for their
// commit (the state store's group commit): no receipt or push leaves before the state it
// tells of is on disk. The gate closes when the first writes of an event-loop turn wait,
// and opens at the end of that turn: it commits, then sends what it held, in order.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class TFramedSession;

class TSendGate : public QObject
{
    Q_OBJECT
public:
    // commit runs before what was held is sent; false keeps it back (see Release).
    explicit TSendGate(std::function<bool()> commit, QObject *parent = nullptr);

    bool Holding() const { return m_holding; }
    // Closes the gate until the end of the current event-loop turn.
    void Hold();
    void Queue(TFramedSession *link, const QByteArray &frame);
    // Commits and sends what was held. When the commit fails nothing is sent: the links
    // that waited are closed, so no client is told of what may not have been kept.
    void Release();

private:
    std::function<bool()> m_commit;
    bool m_holding = false;
    std::vector<std::pair<QPointer<TFramedSession>, QByteArray>> m_held;
};
