#pragma once
// The bar-history port: each request frame is answered with the bars of its chart symbol
// and period. A request that does not parse is logged and dropped; the link stays open.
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
    explicit THistoryService(const TBarHistory &bars, QObject *parent = nullptr);
    ~THistoryService() override;

    void Attach(TListener &listener);
    void CloseAll();

private:
    void accept(QTcpSocket *socket);

    const TBarHistory &m_bars;
    std::set<TFramedSession *> m_clients;
};
