#pragma once
// A scripted price path for tests and demonstrations (vantrel-server --price-path FILE):
// the desk follows a text file, quoting each of its lines as the feed's next tick. A line
// is "SYMBOL BID ASK [WAIT_MS]": the product is quoted at that bid and ask, and the next
// line waits WAIT_MS milliseconds (default: none). Empty lines and lines starting with '#'
// are skipped; a line that cannot be read, or that names an unknown product or prices
// that cannot be quoted, is skipped with a log line. The file is followed like `tail -f`:
// lines appended while the desk runs are quoted in turn, so a test can step the market.
// Not a request of the trading protocol: a real dealing desk has its own market.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>

class TPricePath : public QObject
{
    Q_OBJECT
public:
    // Quotes symbol at bid/ask; false when it cannot (unknown product, bad prices).
    using TQuote = std::function<bool(const QString &symbol, double bid, double ask)>;

    TPricePath(const QString &fileName, TQuote quote, QObject *parent = nullptr);
    void Start();
    // Lines quoted so far.
    int Applied() const { return m_applied; }

    static constexpr int kPollMs = 20;

private:
    struct TStep
    {
        QString symbol;
        double bid = 0, ask = 0;
        int waitMs = 0;
    };
    void poll();
    void readNewLines();
    void parseLine(const QByteArray &line);

    QString m_fileName;
    TQuote m_quote;
    QTimer m_timer;
    qint64 m_offset = 0;       // bytes of the file read so far
    QByteArray m_partial;      // an unfinished last line
    std::deque<TStep> m_steps; // read, not yet quoted
    QElapsedTimer m_sinceLast;
    int m_waitMs = 0;          // the wait the last quoted line asked for
    int m_lineNo = 0;
    int m_applied = 0;
};
