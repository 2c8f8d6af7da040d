#pragma once
// A scripted bar-history server on loopback: it accepts chart connections, reads their
// requests (code 100 and a 148-byte record) and answers each through a script, which can
// send any body at all: bars out of order, duplicated, with zero or non-finite prices,
// too old, for another symbol or period, more than one answer could hold, late (after a
// delay or on demand), or nothing. It can also sit behind a SOCKS4 handshake that it
// grants only after a delay, which keeps a client in its connect wait for that long.
#include "market/ChartBars.h"

#include <QByteArray>
#include <QString>
#include <QTcpServer>
#include <functional>
#include <map>
#include <vector>

class QTcpSocket;

namespace testsupport {

class BarHistoryPeer : public QObject
{
public:
    struct Request
    {
        QByteArray body;   // the 152 bytes as received
        QByteArray record; // the 148-byte record
        QString dataSymbol;
        int period = 0;
        int digits = 0;
        int timeZone = 0;
    };
    // The bodies to send for a request, in order; none for a request never answered.
    using Script = std::function<std::vector<QByteArray>(const Request &request)>;

    BarHistoryPeer();
    ~BarHistoryPeer() override;
    quint16 Port() const { return m_server.serverPort(); }

    // Answers every request with these bars under the request's own header (the default
    // script, with no bars).
    void AnswerWith(std::vector<chartbars::TBarRecord> bars);
    Script OnRequest;
    // Answers are sent this long after their request (0: at once).
    int DelayMs = 0;
    // When set, each new connection first speaks SOCKS4 as a proxy would and grants the
    // tunnel only after this many milliseconds.
    int Socks4GrantDelayMs = -1;

    // Sends a body to every connected client now.
    void SendToAll(const QByteArray &body);
    // Closes every connection.
    void DropClients();

    const std::vector<Request> &Requests() const { return m_requests; }
    int Connections() const { return m_connections; }
    // Runs the event loop until at least n requests arrived (false on time-out).
    bool WaitForRequests(int n, int timeoutMs = 5000);

    // An answer body: the header (symbol and period) and the bars, as the server sends it.
    static QByteArray Answer(const QString &dataSymbol, int period, const std::vector<chartbars::TBarRecord> &bars);
    // The same under a header copied from a request record.
    static QByteArray Answer(const QByteArray &record, const std::vector<chartbars::TBarRecord> &bars);

private:
    struct Client;
    void accept();
    void receive(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const QByteArray &payload);

    QTcpServer m_server;
    std::map<QTcpSocket *, Client> m_clients;
    std::vector<Request> m_requests;
    int m_connections = 0;
};

} // namespace testsupport
