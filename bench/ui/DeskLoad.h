#pragma once
// What the desk's load benchmarks share: the open positions the account holds while the
// quotes stream, the meter of the event loop's longest stall, and the meter of where the
// main thread's processor time goes.
#include "app/AppDM.h"
#include "app/OrderBuilder.h"
#include "uikit/RefreshClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <ctime>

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

// The main thread's processor time in the three kinds of event that make up the desk's
// work under ticks, from Start to Stop: the window brought up to date (all its widgets'
// paints), the refresh beat (TRefreshClock: grids, tiles, charts and lines take their
// latest values), and the deliveries of ticks from the quote connection (the tick path
// with every follower). A profile's samples spread this thinly; these sums say which
// part a change moved. An application event filter handles those events itself to time
// them (one clock reading each side, a few hundred events a second).
class TEventTimes : public QObject
{
public:
    enum TKind { Paint, Beat, Ticks, Kinds };

    void Start()
    {
        std::fill(std::begin(m_ns), std::end(m_ns), 0.0);
        qApp->installEventFilter(this);
    }
    void Stop() { qApp->removeEventFilter(this); }
    // Milliseconds of processor time per second of wall time in the kind of event.
    double MsPerSecond(TKind kind, double seconds) const { return seconds > 0 ? m_ns[kind] / 1e6 / seconds : 0; }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (m_inside)
            return false;
        TKind kind = Kinds;
        if (e->type() == QEvent::UpdateRequest && o->isWidgetType() && static_cast<QWidget *>(o)->isWindow())
            kind = Paint;
        else if (e->type() == QEvent::Timer && o == &TRefreshClock::Instance())
            kind = Beat;
        else if (e->type() == QEvent::MetaCall && qstrcmp(o->metaObject()->className(), "TIPClientX") == 0)
            kind = Ticks;
        if (kind == Kinds)
            return false;
        m_inside = true;
        const double before = threadNs();
        QCoreApplication::sendEvent(o, e);
        m_ns[kind] += threadNs() - before;
        m_inside = false;
        return true;
    }

private:
    static double threadNs()
    {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
    }
    double m_ns[Kinds] = {};
    bool m_inside = false;
};

} // namespace deskload
