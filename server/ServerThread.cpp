/*
 * Runs a TDemoServer on m_thread by way of m_context, a bare QObject moved to that thread. Each
 * call is a lambda queued to m_context with BlockingQueuedConnection, so the server is created,
 * used and deleted on its own thread while the caller waits. Start must succeed before Call or
 * ApplyQuote can reach a server.
 */
#include "ServerThread.h"

#include <QMetaObject>

TServerThread::TServerThread(const TServerOptions &options) : m_options(options) {}

TServerThread::~TServerThread()
{
    Stop();
}

bool TServerThread::Start(QString *error)
{
    Stop();
    m_thread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    bool ok = false;
    // The call is blocking, so the lambda can capture ok and error by reference. The ports are
    // copied here so that the getters need no call into the thread.
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            auto *server = new TDemoServer(m_options);
            ok = server->Start(error);
            if (!ok) {
                delete server;
                return;
            }
            m_server = server;
            m_tradePort = server->TradePort();
            m_quotePort = server->QuotePort();
            m_historyPort = server->HistoryPort();
            m_newsPort = server->NewsPort();
        },
        Qt::BlockingQueuedConnection);
    if (!ok)
        Stop();
    return ok;
}

void TServerThread::Stop()
{
    // Stop can run twice (from Start, then again from the destructor); when the thread is down
    // there is nothing to undo.
    if (!m_thread.isRunning())
        return;
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            delete m_server;
            m_server = nullptr;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // The thread has ended, so nothing can be delivered to the context any more.
    delete m_context;
    m_context = nullptr;
}

void TServerThread::Call(const std::function<void(TDemoServer &)> &work)
{
    // Before Start, or after a failed Start, there is no server, so work is skipped and ApplyQuote
    // returns false.
    if (!m_server)
        return;
    QMetaObject::invokeMethod(m_context, [&] { work(*m_server); }, Qt::BlockingQueuedConnection);
}

bool TServerThread::ApplyQuote(const QString &symbol, double bid, double ask)
{
    bool ok = false;
    Call([&](TDemoServer &server) { ok = server.ApplyQuote(symbol, bid, ask); });
    return ok;
}
