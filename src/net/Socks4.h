#pragma once
// The SOCKS4 CONNECT handshake (the proxy carries an IPv4 address, so host names are
// resolved by the client first). After a granted reply the socket is a plain tunnel.
#include <QByteArray>
#include <QByteArrayView>

// 04 01, port (big-endian), IPv4 address (big-endian), user id, 00.
// A NUL inside the user id would end it early on the proxy's side, so it is cut there.
QByteArray BuildSocks4Request(quint32 ipv4, quint16 port, QByteArrayView userId);

inline constexpr qsizetype kSocks4ReplyBytes = 8;

enum class TSocks4Reply { Incomplete, Granted, Rejected };

// Reads the 8-byte reply: version 00, status 5A granted (5B..5D rejected), port, address.
// status receives the status byte once the reply is complete.
TSocks4Reply ParseSocks4Reply(QByteArrayView reply, quint8 *status = nullptr);
