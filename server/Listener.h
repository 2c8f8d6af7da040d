#pragma once
// Accepts connections for one service on one port of one or more loopback addresses.
#include <QHostAddress>
#include <QTcpSocket>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTimer;
class TAdmission;

class TListener : public QObject
{
    Q_OBJECT
public:
    // admission (optional, not owned) decides which new connections are kept.
    TListener(const QString &kind, TAdmission *admission = nullptr, QObject *parent = nullptr);

    // Listens on port at every address; only loopback addresses are accepted. False (with
    // error set) when an address is not loopback or cannot be bound; nothing stays open then.
    bool Listen(const QList<QHostAddress> &addresses, quint16 port, QString *error);
    void Close();
    // The bound port (the one chosen by the system when 0 was asked for).
    quint16 Port() const { return m_port; }
    QString Kind() const { return m_kind; }

signals:
    // A new connection; the receiver takes ownership of the socket.
    void Accepted(QTcpSocket *socket);

private:
    bool listenOnce(const QList<QHostAddress> &addresses, quint16 port, QString *error);
    void takeConnections(QTcpServer *server);
    void pause();
    void resume();

    QString m_kind;
    TAdmission *m_admission;
    QTimer *m_retry;
    QList<QTcpServer *> m_servers;
    quint16 m_port = 0;
};
