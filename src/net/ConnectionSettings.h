#pragma once
// Where a connection goes: the server and the proxy in front of it. The owners of a
// connection (quote stream, bar stores) keep these and copy them into it before each
// connect.
#include <QNetworkProxy>
#include <QString>

class TIPClientBase;

struct TConnectionSettings
{
    QString Host;
    int Port = 0;
    int ProxyType = 0; // 0 none, 1 HTTP tunnel, 2 SOCKS4, 3 SOCKS5
    QString ProxyHost;
    int ProxyPort = 0;
    QString ProxyUser;
    QString ProxyPassword; // never logged

    void ApplyTo(TIPClientBase &connection) const;
};

// The proxy for Qt's own sockets: an HTTP tunnel (1) or SOCKS5 (3); any other type gives
// no proxy (SOCKS4 is spoken by the connection itself).
QNetworkProxy QtProxyFor(int proxyType, const QString &host, int port, const QString &user, const QString &password);
