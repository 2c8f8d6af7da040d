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
    // Runs after a failed commit, once the held frames are dealt with (the owner puts
    // memory back in step with the file there).
    void SetOnNotKept(std::function<void()> onNotKept) { m_onNotKept = std::move(onNotKept); }

    bool Holding() const { return m_holding; }
    // Closes the gate until the end of the current event-loop turn.
    void Hold();
    // What goes out in place of a held frame when the commit fails: nothing, the frame
    // itself, or a payload that is framed (compressed) only then, as most commits succeed.
    struct TIfNotKept
    {
        bool sameFrame = false;
        QByteArray payload;
    };
    void Queue(TFramedSession *link, const QByteArray &frame, TIfNotKept ifNotKept);
    void Queue(TFramedSession *link, const QByteArray &frame); // nothing if not kept
    // Commits and sends what was held. When the commit fails no frame that tells of the
    // writes goes out: each is replaced by its ifNotKept frame (a refusal of the request),
    // so no client is told of what was not kept and none waits for an answer in vain.
    void Release();

private:
    struct THeld
    {
        QPointer<TFramedSession> link;
        QByteArray frame;
        TIfNotKept ifNotKept;
    };
    std::function<bool()> m_commit;
    std::function<void()> m_onNotKept;
    bool m_holding = false;
    std::vector<THeld> m_held;
};
