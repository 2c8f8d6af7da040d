#pragma once
// The demo seed made for the desk's load benchmarks: the demo products plus dollar-quoted
// ones up to the number asked for, and a practice balance that carries hundreds of open
// positions.
#include <QFile>
#include <QString>

namespace benchseed {

// Writes DIR/seed.ini; the file written, or an empty text.
inline QString WriteSeed(const QString &dir, int products, const QString &sourceDir = QStringLiteral(VANTREL_SOURCE_DIR))
{
    QFile demo(sourceDir + QStringLiteral("/data/demo/seed.ini"));
    if (!demo.open(QIODevice::ReadOnly))
        return {};
    QString seed = QString::fromUtf8(demo.readAll());
    seed.replace(QStringLiteral("Balance=10000\n"), QStringLiteral("Balance=100000000\n"));
    const int existing = int(seed.count(QStringLiteral("[Product.")));
    for (int i = existing; i < products; ++i)
        seed += QStringLiteral("\n[Product.ZZ%1USD]\nsName=ZZ%1/USD\nPrice=%2\nVolatility=0.00003\nitype=1\nDigit=4\n"
                               "dUnit=0.0001\nPips=2\nDAmount=100000\nStopPips=10\nLimitPips=10\nHangPips=10\nComm=5\n"
                               "State=1\nCanTrade=1\nbCanOpen=1\nbCanClose=1\nCurrency=USD\nSeq=%3\n")
                    .arg(i, 2, 10, QLatin1Char('0'))
                    .arg(1.0 + i * 0.01, 0, 'f', 4)
                    .arg(100 + i);
    const QString file = dir + QStringLiteral("/seed.ini");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(seed.toUtf8());
    return file;
}

} // namespace benchseed
