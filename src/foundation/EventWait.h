#pragma once
// A wait that keeps the user interface alive: it runs a nested event loop until it is
// signalled or its time-out passes, so timers, sockets and posted events (including
// further waits started from their handlers) are processed meanwhile. The connect loop
// of the framed connection and the request channel's wait for an answer both use it.
#include <memory>

class QEventLoop;

class TEventWait
{
public:
    TEventWait();
    ~TEventWait();
    TEventWait(const TEventWait &) = delete;
    TEventWait &operator=(const TEventWait &) = delete;

    // Wakes the waiter; a signal given before Wait() is kept until the next Wait().
    void Signal();
    // Forgets a pending signal.
    void Reset();
    bool IsSignalled() const { return m_signalled; }

    // Returns true when signalled within timeoutMs (the signal is consumed), false on
    // time-out. Safe if the object is destroyed by a handler while waiting (returns false).
    bool Wait(int timeoutMs);

private:
    bool m_signalled = false;
    QEventLoop *m_loop = nullptr;
    std::shared_ptr<bool> m_alive;
};
