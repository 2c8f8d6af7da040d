#pragma once
// What the desk's load benchmarks share: the open positions the account holds while the
// quotes stream, and the meter of the event loop's longest stall.
#include "app/AppDM.h"
#include "app/OrderBuilder.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

namespace deskload {

// Opens one-lot positions spread over the products, sell and buy in turn, until the
// account holds count of them, and waits up to timeoutMs for the server to push them.
inline bool OpenPositions(TAppDM &dm, int count, int timeoutMs, QString &error)
{
    for (int i = dm.OpenBills.Count(); i < count; ++i) {
        TOrderRequest request;
        request.sell = i % 2 == 0;
        request.lots = dm.Customer.UnitLots();
        TCustBillItem bill;
        BuildOrder(request, dm.Customer, *dm.Products.Items(i % dm.Products.Count()), bill);
        if (!dm.Trading.OpenOrder(bill, error))
            return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (dm.OpenBills.Count() < count && clock.elapsed() < timeoutMs) {
        QEventLoop wait;
        QTimer::singleShot(20, &wait, &QEventLoop::quit);
        wait.exec();
    }
    if (dm.OpenBills.Count() < count) {
        error = QStringLiteral("only %1 positions opened").arg(dm.OpenBills.Count());
        return false;
    }
    return true;
}

// A 16 ms heartbeat: its largest gap between Start and Stop is the longest the event
// loop stalled.
class TStallMeter
{
public:
    TStallMeter()
    {
        m_heartbeat.setTimerType(Qt::PreciseTimer);
        m_heartbeat.setInterval(16);
        QObject::connect(&m_heartbeat, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_beat.restart()); });
    }
    void Start()
    {
        m_longest = 0;
        m_beat.start();
        m_heartbeat.start();
    }
    void Stop() { m_heartbeat.stop(); }
    qint64 LongestMs() const { return m_longest; }

private:
    QElapsedTimer m_beat;
    QTimer m_heartbeat;
    qint64 m_longest = 0;
};

} // namespace deskload
