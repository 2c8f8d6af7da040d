#pragma once
// The desk's layout, kept per account: the window's geometry and state, the splitter
// between the charts and the pages, the page shown, and the open chart tabs with their
// symbol, period and bar style. Written atomically as JSON in the user's configuration
// folder when the desk closes or logs out; read when the account's desk opens. A broken
// file, or one of another version, is ignored with a log line.
#include <QByteArray>
#include <QList>
#include <QString>

class QJsonObject;

struct TDeskLayout
{
    static constexpr int kVersion = 1;
    static constexpr const char *kKind = "layout";
    static constexpr int kLastStyle = 2;

    struct TChart
    {
        QString symbol;
        int period = 30;
        int style = 0; // the chart's TKStyple: 0 candles, 1 bars, 2 line of closes
    };

    bool valid = false; // read from a file (or collected from a desk)
    QByteArray geometry, state, splitter;
    int page = 0;
    QList<TChart> charts;
    int activeChart = 0;

    // Where an account's layout is kept in configDir, named after the account and its
    // kind ("layout_DM000001_0.json"); the id goes through SafeFileNamePart so that no id
    // can name another place.
    static QString FileFor(const QString &configDir, const QString &custId, int accountType);

    // Writes the file atomically (a temporary file renamed over it).
    bool Save(const QString &file, QString *error = nullptr) const;
    // The layout in the file; not valid when there is none, or it is broken or of another
    // kind or a newer version (logged).
    static TDeskLayout Load(const QString &file);

private:
    QJsonObject ToObject() const;
    static TDeskLayout FromObject(const QJsonObject &object);
};
