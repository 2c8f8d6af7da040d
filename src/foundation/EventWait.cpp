/*
 * Wait runs a local QEventLoop that Signal or the destructor quits early and a single-shot timer
 * quits at the time-out; m_loop always points to the innermost running wait.
 */
#include "EventWait.h"

#include <QEventLoop>
#include <QTimer>

TEventWait::TEventWait()
    : m_alive(std::make_shared<bool>(true))
{
}

TEventWait::~TEventWait()
{
    *m_alive = false;
    if (m_loop)
        m_loop->quit();
}

void TEventWait::Signal()
{
    m_signalled = true;
    if (m_loop)
        m_loop->quit();
}

void TEventWait::Reset()
{
    m_signalled = false;
}

bool TEventWait::Wait(int timeoutMs)
{
    if (!m_signalled && timeoutMs > 0) {
        // Copied to the stack so the flag can still be read after exec() if a handler destroyed
        // this object; then m_loop is left alone.
        const std::shared_ptr<bool> alive = m_alive;
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        QEventLoop *outer = m_loop;
        m_loop = &loop;
        loop.exec();
        if (!*alive)
            return false;
        m_loop = outer;
    }
    const bool signalled = m_signalled;
    m_signalled = false;
    return signalled;
}
