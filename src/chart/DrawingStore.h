#pragma once
// The drawings of an account, kept across restarts: per symbol and period, each point by
// its bar's time (a bar index moves with every reload) and price, in one small file per
// account written through a temporary file and a rename.
#include "ChartPane.h"

#include <QHash>
#include <QJsonArray>
#include <QString>
#include <vector>

class TAppFolders;

namespace vantrel::chart {

class TDrawingStore {
public:
    // Where an account's drawings are kept: its "drawings" settings file (AccountFileName:
    // the account made safe, so it never leaves the user's settings folder).
    static QString FileFor(const TAppFolders &folders, const QString &account);

    // Reads the file (a missing file is an empty store); false with a reason when the file
    // exists but cannot be read. Later saves go to this file.
    bool Open(const QString &file, QString *error = nullptr);
    QString File() const { return m_file; }
    bool IsOpen() const { return !m_file.isEmpty(); }

    // The stored figures of a symbol and period as figures of the bars given by their
    // date (YYYYMMDD) and time (hhmm) series; a point whose bar is gone goes to the bar
    // before it (or the first bar).
    std::vector<XXLine> Restore(const QString &symbol, int period, const formula::Tbian *date,
                                const formula::Tbian *time) const;
    // Keeps the figures of a symbol and period (an empty list removes them) and writes
    // the file; false with a reason when it cannot be written.
    bool Keep(const QString &symbol, int period, const std::vector<XXLine> &lines, const formula::Tbian *date,
              const formula::Tbian *time, QString *error = nullptr);

private:
    static QString Key(const QString &symbol, int period);
    bool Save(QString *error);

    QString m_file;
    QHash<QString, QJsonArray> m_charts;
};

} // namespace vantrel::chart
