#pragma once
// Log lines caused by peers, rate-limited so that no peer can flood the log: each link
// and each address may write a burst of lines, then a few a second. Lines held back are
// counted per address and summed up in one line ("N lines suppressed") as soon as that
// address may write again, and at the latest by Flush. Once the desk tracks as many
// addresses as it may, the lines of any further address share one budget.
#include "ExpiringTable.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QString>

// A burst of lines, then a steady rate.
class TLogBudget
{
public:
    TLogBudget(int burst, double perSecond) : m_burst(burst), m_perSecond(perSecond), m_tokens(burst) {}
    // True (using up one line) when a line may be written at nowMs.
    bool Take(qint64 nowMs);

private:
    int m_burst;
    double m_perSecond;
    double m_tokens;
    qint64 m_lastMs = -1;
};

class TPeerLog
{
public:
    static constexpr int kLinkBurst = 20;
    static constexpr double kLinkPerSecond = 2;
    static constexpr int kAddressBurst = 100;
    static constexpr double kAddressPerSecond = 20;

    // Writes "kind peer: text" when both the link's budget (none: only the address's) and
    // its address's allow it; otherwise the line is counted for the address.
    static void Write(TLogBudget *link, const QString &address, const QString &kind, const QString &peer, const QString &text);
    // Writes "kind address: text" at most once per everyMs for that address and kind (a
    // line a flood repeats, such as a refused connection); the others are counted for the
    // address. everyMs should stay below a minute (how long a quiet key is remembered).
    static void WriteEvery(qint64 everyMs, const QString &address, const QString &kind, const QString &text);
    // Writes the summary of every address whose lines were held back and that may write.
    static void Flush();
    static qint64 NowMs();

private:
    struct TAddress
    {
        TLogBudget budget{kAddressBurst, kAddressPerSecond};
        qint64 suppressed = 0;
    };
    struct TRepeat
    {
        qint64 writtenMs = -1;
    };
    static void writeSummary(const QString &address, TAddress &entry);
    static void write(TLogBudget *link, const QString &address, const QString &kind, const QString &peer,
                      const QString &text, qint64 now);

    static QMutex s_mutex;
    static TExpiringTable<TAddress> s_addresses;
    static TAddress s_untracked; // the addresses beyond what the table holds
    static TExpiringTable<TRepeat> s_repeats; // per "kind address", for WriteEvery
};
