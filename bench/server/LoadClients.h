#pragma once
// Non-blocking loopback clients for the load benchmarks: many sockets served by one
// poll() loop, each cutting its byte stream into frames at the "SendOK" marker.
#include "DemoServer.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace loadbench {

struct TClient
{
    int fd = -1;
    QByteArray buffer;
    qsizetype scanFrom = 0;
};

// Connects count non-blocking sockets to 127.0.0.1:port (with the given receive buffer
// size when not 0); false when one fails.
bool ConnectAll(std::vector<TClient> &clients, int count, quint16 port, int receiveBuffer = 0);
// Sends the keep-alive frame every client sends every 5 s.
void SendKeepAlives(std::vector<TClient> &clients);
void CloseAll(std::vector<TClient> &clients);
// Sends all bytes (blocking briefly if the socket is full).
bool SendAll(TClient &client, const QByteArray &bytes);

// Waits up to timeoutMs for data and hands every complete frame (without its marker)
// to onFrame(client index, frame). Returns false when a link was closed.
bool Pump(std::vector<TClient> &clients, int timeoutMs, const std::function<void(size_t, const QByteArray &)> &onFrame);

// A trading request framed and compressed as a client sends it.
QByteArray RequestFrame(quint32 tag, qint16 code, const QByteArray &body);
// A one-lot market buy of EURUSD for the account (code 5301).
QByteArray MarketBuyFrame(const QString &custId);
// The close of one lot of the account's EURUSD position billId (code 5304).
QByteArray CloseFrame(const QString &custId, const QString &billId);

// A demo desk for a load run: its state file and seed file ("seed.ini", which the caller
// writes or replaces) in dir, every port chosen by the system, prices from feedSeed.
TServerOptions ServerOptions(const QString &dir, int feedSeed);

// The one application object the desk's sockets and timers need.
void EnsureApplication();
// Length of a load run: 10 s, or VANTREL_BENCH_SECONDS.
double BenchSeconds();

// CPU seconds used so far by the calling thread and by the whole process.
double ThreadCpuSeconds();
double ProcessCpuSeconds();
// Resident memory of the process in MB.
double ResidentMegabytes();

} // namespace loadbench
