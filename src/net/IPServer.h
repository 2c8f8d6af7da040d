#pragma once
// The framed TCP connection shared by the trading, quote and chart-data links.
//
// TIPClientBase connects (directly or through an HTTP CONNECT, SOCKS4 or SOCKS5 proxy),
// cuts the received stream into "SendOK" frames, inflates them when Compress is set and
// hands each payload to DoClientRevData. A 5-second timer sends keep-alive frames and
// re-opens a dropped link while AutoReconnect is set. Everything runs on the thread that
// owns the object; handlers may start nested waits (connects, requests) re-entrantly.
#include "foundation/EventWait.h"
#include "net/Framing.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

class QTcpSocket;
class QHostInfo;

// Error codes reported by the connection (the numbering of the original socket layer).
// Qt's socket errors map onto them through SocketErrorCode; docs/net.md has the table.
namespace NetError {
inline constexpr int NotConnected = 10057;     // send on a closed link: never logged
inline constexpr int TimedOut = 10060;         // connect did not finish in time
inline constexpr int Refused = 10061;
inline constexpr int ConnectionReset = 10054;  // peer or proxy closed while connecting
inline constexpr int HostNotFound = 11001;
inline constexpr int ProxyAuthFailed = 10601;
inline constexpr int ProxyProtocol = 10602;
inline constexpr int Socks4Rejected = 10603;
inline constexpr int Unknown = 10000;
} // namespace NetError

int SocketErrorCode(QAbstractSocket::SocketError error);

class TIPClientBase : public QObject
{
    Q_OBJECT
public:
    enum TFirewallType : int { fwNone = 0, fwTunnel = 1, fwSocks4 = 2, fwSocks5 = 3 };

    // Host and Port are the server's (RemoteHost/RemotePort as used for the connect).
    using TConnectEvent = std::function<void(TIPClientBase *sender, const QString &host, int port)>;
    // data is valid only during the call.
    using TRecvDataEvent = std::function<void(TIPClientBase *sender, const QString &host, int port, QByteArrayView data)>;

    static constexpr int KeepAliveIntervalMs = 5000;
    static constexpr int ConnectWaitMs = 5000;
    static constexpr QByteArrayView EOL = kFrameMarker;

    explicit TIPClientBase(QObject *owner = nullptr);
    ~TIPClientBase() override;

    // true: connect (returns after at most 5 s, the caller checks IsConnected);
    // false: close the link, stop the keep-alive timer and clear Connected.
    void SetActive(bool value);
    // The socket's own state: the link (including any proxy handshake) is up.
    bool IsConnected() const;
    // Set by a successful connect, cleared only by SetActive(false): a lost link keeps it,
    // which is what lets the keep-alive timer re-open it.
    bool Connected() const { return m_connected; }
    // Frames and sends one payload; failures are logged as "Send Data failed".
    void SendData(QByteArrayView data);

    TConnectEvent OnConnected;
    TConnectEvent OnDisconnected;
    TRecvDataEvent OnRecvData;

    // Settings, copied to the socket at each connect.
    bool Compress = false;
    bool AutoReconnect = false;
    int FirewallType = fwNone;
    int FirewallPort = 0;
    QString FirewallUser;
    QString FirewallPassword; // never logged
    QString FirewallHost;
    int RemotePort = 0;
    QString RemoteHost;
    // Connect time-out in seconds; the connect wait is the smaller of this and 5 s.
    int Timeout = 60;

protected:
    // One complete, inflated payload. The base raises OnRecvData.
    virtual void DoClientRevData(QByteArrayView data);
    // The link was lost (delivered after every payload received before the loss). The
    // base raises OnDisconnected.
    virtual void DoClientDisconnected();

    // Sends finished frame bytes (see BuildFrame). False, with the error reported through
    // the error notification (10057 when the link is down; nothing while a connect is
    // waiting, so a send from a handler cannot end that wait), when they could not be queued.
    bool SendFrame(QByteArrayView frame);
    void SendKeepAlive();

    // The server of the current (or last) link.
    const QString &LinkHost() const { return m_link.host; }
    int LinkPort() const { return m_link.port; }

    // The error notification: sets the error flag, logs "!!Error: <code><description>"
    // unless the code is 10057, and ends a connect wait.
    void ReportError(int code, const QString &description);

private:
    struct TLinkSettings
    {
        QString host;
        int port = 0;
        int firewallType = fwNone;
        QString firewallHost;
        int firewallPort = 0;
        QString firewallUser;
        QString firewallPassword;
    };
    struct TPendingEvent
    {
        quint64 link;          // connect attempt the event belongs to
        bool disconnect;       // a lost link rather than a payload
        QByteArray payload;
    };

    void Connect();
    void StartConnect();
    void CancelLookup();
    void ConnectSocks4(quint32 targetIpv4);
    void LinkEstablished();
    void OnSocketConnected();
    void OnSocketReadyRead();
    void OnSocketDisconnected();
    void OnSocketError(QAbstractSocket::SocketError error);
    void OnKeepAliveTick();
    void ReceiveBytes(QByteArrayView bytes);
    void ScheduleDelivery();
    void DeliverPending();

    QTcpSocket *m_socket = nullptr;
    QTimer m_keepAlive;
    TEventWait m_connectWait;
    TFrameSplitter m_splitter;
    std::deque<TPendingEvent> m_pending;
    TLinkSettings m_link;
    QByteArray m_socks4Request;
    QByteArray m_socks4Reply;
    quint64 m_linkId = 0;
    int m_lookupId = -1;
    bool m_connected = false;
    bool m_error = false;
    bool m_connecting = false;
    bool m_linkUp = false;
    bool m_announced = false;   // OnConnected was raised for the current link
    bool m_socks4Pending = false;
    bool m_deliveryScheduled = false;
    std::shared_ptr<bool> m_alive;
};

// The quote connection: payloads carry a 5-byte header (code, then three unused bytes).
class TIPClientX : public TIPClientBase
{
    Q_OBJECT
public:
    // body is valid only during the call.
    using TRecvDataXEvent = std::function<void(TIPClientBase *sender, const QString &host, int port, quint16 code, QByteArrayView body)>;

    using TIPClientBase::TIPClientBase;

    TRecvDataXEvent OnRecvDataX;

protected:
    // Raises OnRecvDataX (not OnRecvData); an error escaping the handler is logged as
    // "TIPClientX.DoClientRevData Failed <message>". Packets shorter than the header
    // are dropped with one log line.
    void DoClientRevData(QByteArrayView data) override;
};
