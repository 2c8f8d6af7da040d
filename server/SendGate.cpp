#include "SendGate.h"

#include "FramedSession.h"

#include <QTimer>

TSendGate::TSendGate(std::function<bool()> commit, QObject *parent) : QObject(parent), m_commit(std::move(commit)) {}

void TSendGate::Hold()
{
    if (m_holding)
        return;
    m_holding = true;
    // Runs once every event already waiting has been handled: their writes share the commit.
    QTimer::singleShot(0, this, &TSendGate::Release);
}

void TSendGate::Queue(TFramedSession *link, const QByteArray &frame)
{
    Queue(link, frame, TIfNotKept());
}

void TSendGate::Queue(TFramedSession *link, const QByteArray &frame, TIfNotKept ifNotKept)
{
    m_held.push_back({link, frame, std::move(ifNotKept)});
}

void TSendGate::Release()
{
    if (!m_holding)
        return;
    m_holding = false;
    const bool kept = !m_commit || m_commit();
    std::vector<THeld> held;
    held.swap(m_held);
    for (THeld &h : held) {
        if (!h.link)
            continue;
        // The gate is open again here: a payload is framed and sent at once.
        if (kept || h.ifNotKept.sameFrame)
            h.link->SendFrame(h.frame);
        else if (!h.ifNotKept.payload.isEmpty())
            h.link->SendPayload(h.ifNotKept.payload);
    }
    if (!kept && m_onNotKept)
        m_onNotKept();
}
