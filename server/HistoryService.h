#pragma once
// The bar-history port: each request frame is answered with the bars of its chart symbol
// and period. A request that does not parse is logged and dropped; a client that keeps sending
// such requests is disconnected. A client must ask within the first-request time; after
// its answers it may stay connected as long as it sends keep-alives (a chart does).
#include "FramedSession.h"

#include <QObject>
#include <set>

class TBarHistory;
class TListener;
class QTcpSocket;

class THistoryService : public QObject
{
    Q_OBJECT
public:
    // limits: idle time, frame time and unsent-output cap of each client (the pending and
    // payload sizes are the port's own); firstRequestMs: a client that has not asked
    // within this time is closed (0: never).
    THistoryService(const TBarHistory &bars, const TSessionLimits &limits, int firstRequestMs, QObject *parent = nullptr);
    ~THistoryService() override;

    void Attach(TListener &listener);
    void CloseAll();

private:
    void accept(QTcpSocket *socket);

    const TBarHistory &m_bars;
    TSessionLimits m_limits;
    int m_firstRequestMs;
    std::set<TFramedSession *> m_clients;
};
