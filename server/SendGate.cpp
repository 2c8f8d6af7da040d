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
    m_held.emplace_back(link, frame);
}

void TSendGate::Release()
{
    if (!m_holding)
        return;
    m_holding = false;
    const bool kept = !m_commit || m_commit();
    std::vector<std::pair<QPointer<TFramedSession>, QByteArray>> held;
    held.swap(m_held);
    for (auto &[link, frame] : held) {
        if (!link)
            continue;
        if (kept)
            link->SendFrame(frame);
        else
            link->Abort(QStringLiteral("the state could not be written, closing the link"));
    }
}
