/*
 * A timer calls poll every kPollMs; poll reads the bytes appended since the last read, parses each
 * complete line into a queued step, then quotes queued steps in order. It stops at the first step
 * whose predecessor's wait has not yet elapsed, so a line's wait delays the line after it.
 */
#include "PricePath.h"

#include "foundation/Log.h"

#include <QFile>

TPricePath::TPricePath(const QString &fileName, TQuote quote, QObject *parent)
    : QObject(parent), m_fileName(fileName), m_quote(std::move(quote))
{
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &TPricePath::poll);
}

void TPricePath::Start()
{
    WriteLog(QStringLiteral("price path: following %1").arg(m_fileName));
    // Lines already in the file are quoted at once, without waiting for the first timer tick.
    poll();
    m_timer.start();
}

void TPricePath::poll()
{
    readNewLines();
    while (!m_steps.empty()) {
        // m_sinceLast stays invalid until the first quote, so the first step never waits. Example:
        // a line with wait 500 holds the next one until 500 ms after it was quoted.
        if (m_sinceLast.isValid() && m_sinceLast.elapsed() < m_waitMs)
            return;
        const TStep step = m_steps.front();
        m_steps.pop_front();
        // A refused step starts no wait, so the following step may go out in the same poll.
        if (!m_quote(step.symbol, step.bid, step.ask)) {
            WriteLog(QStringLiteral("price path: %1 %2/%3 cannot be quoted, skipped").arg(step.symbol).arg(step.bid).arg(step.ask));
            continue;
        }
        ++m_applied;
        m_waitMs = step.waitMs;
        m_sinceLast.start();
    }
}

void TPricePath::readNewLines()
{
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return; // not there yet: a test may create it later
    if (file.size() < m_offset) {
        // Replaced by a shorter file: read it from its start.
        m_offset = 0;
        m_partial.clear();
    }
    if (file.size() == m_offset || !file.seek(m_offset))
        return;
    // At most 1 MiB per poll; the offset advances by what was read, so the rest comes next time.
    const QByteArray added = file.read(1 << 20);
    m_offset += added.size();
    m_partial += added;
    qsizetype end;
    // A line without its newline stays in m_partial until the rest arrives.
    while ((end = m_partial.indexOf('\n')) >= 0) {
        parseLine(m_partial.left(end));
        m_partial.remove(0, end + 1);
    }
}

void TPricePath::parseLine(const QByteArray &raw)
{
    // Counts every line read, blank, comment and bad ones included.
    ++m_lineNo;
    const QByteArray line = raw.trimmed();
    if (line.isEmpty() || line.startsWith('#'))
        return;
    // simplified collapses runs of spaces and tabs, so fields may be separated by any whitespace.
    const QList<QByteArray> fields = line.simplified().split(' ');
    TStep step;
    // The wait is optional, so its flag starts true.
    bool okBid = false, okAsk = false, okWait = true;
    if (fields.size() == 3 || fields.size() == 4) {
        step.symbol = QString::fromLatin1(fields[0]);
        step.bid = fields[1].toDouble(&okBid);
        step.ask = fields[2].toDouble(&okAsk);
        if (fields.size() == 4)
            step.waitMs = fields[3].toInt(&okWait);
    }
    if (!okBid || !okAsk || !okWait || step.waitMs < 0 || step.bid <= 0 || step.ask < step.bid) {
        WriteLog(QStringLiteral("price path: line %1 of %2 is not \"SYMBOL BID ASK [WAIT_MS]\", skipped").arg(m_lineNo).arg(m_fileName));
        return;
    }
    m_steps.push_back(step);
}
