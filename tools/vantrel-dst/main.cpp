// vantrel-dst SEED OUT: writes the Distribution.dst the packages install in /etc/vantrel,
// pointing at a demo server on this machine at its default ports (a build tool; the
// operator replaces the file with the broker's).
#include "DemoSeed.h"
#include "DemoServer.h"
#include "DistributionFile.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vantrel-dst SEED OUT\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    TDemoSeed seed;
    QString error;
    if (!seed.Load(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "vantrel-dst: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    // The server's own defaults: what vantrel-server (and its service) listens on.
    const TServerOptions d;
    const TDeskAddresses addresses{d.hostA, d.hostB, d.tradePort, d.quotePort, d.historyPort, d.newsPort};
    if (!DemoDistribution(seed, addresses).SaveToFile(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "vantrel-dst: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
