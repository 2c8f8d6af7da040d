#pragma once
// Runs a TDemoServer on a thread of its own, so a caller on another thread (a test, a
// benchmark) can talk to it with blocking sockets. Every call into the server is made on
// the server's thread and waited for.
#include "DemoServer.h"

#include <QThread>
#include <functional>

class TServerThread
{
public:
    explicit TServerThread(const TServerOptions &options);
    ~TServerThread();
    TServerThread(const TServerThread &) = delete;
    TServerThread &operator=(const TServerThread &) = delete;

    bool Start(QString *error);
    void Stop();
    bool IsRunning() const { return m_server != nullptr; }

    quint16 TradePort() const { return m_tradePort; }
    quint16 QuotePort() const { return m_quotePort; }
    quint16 HistoryPort() const { return m_historyPort; }
    quint16 NewsPort() const { return m_newsPort; }

    // Runs work on the server's thread with the server and waits for it.
    void Call(const std::function<void(TDemoServer &)> &work);
    bool ApplyQuote(const QString &symbol, double bid, double ask);

private:
    TServerOptions m_options;
    QThread m_thread;
    QObject *m_context = nullptr; // lives on m_thread; calls are queued to it
    TDemoServer *m_server = nullptr;
    quint16 m_tradePort = 0, m_quotePort = 0, m_historyPort = 0, m_newsPort = 0;
};
