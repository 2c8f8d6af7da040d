#pragma once
// The bar-history port: each request frame is answered with the bars of its chart symbol
// and period. A request that does not parse is logged and dropped; a client that keeps sending
// such requests is disconnected.
#include <QObject>
#include <set>

class TBarHistory;
class TFramedSession;
class TListener;
class QTcpSocket;

class THistoryService : public QObject
{
    Q_OBJECT
public:
    // idleTimeoutMs: a client silent for this long is closed (0: never).
    THistoryService(const TBarHistory &bars, int idleTimeoutMs, QObject *parent = nullptr);
    ~THistoryService() override;

    void Attach(TListener &listener);
    void CloseAll();

private:
    void accept(QTcpSocket *socket);

    const TBarHistory &m_bars;
    int m_idleTimeoutMs;
    std::set<TFramedSession *> m_clients;
};
