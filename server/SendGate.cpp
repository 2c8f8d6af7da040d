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

void TSendGate::Queue(TFramedSession *link, const QByteArray &frame, const QByteArray &ifNotKept)
{
    m_held.push_back({link, frame, ifNotKept});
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
        const QByteArray &frame = kept ? h.frame : h.ifNotKept;
        if (!frame.isEmpty())
            h.link->SendFrame(frame);
    }
    if (!kept && m_onNotKept)
        m_onNotKept();
}
