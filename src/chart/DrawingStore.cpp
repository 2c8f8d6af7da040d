/*
 * Keeps an account's chart drawings in one JSON file, grouped per symbol and period. Open loads
 * the file's "charts" object into a hash keyed by upper-cased symbol and period. Restore turns
 * each stored point's time back into a bar index of the current date and time series. Keep turns
 * bar indices into times, replaces the hash entry, and rewrites the whole file through Save. Keep
 * does nothing and returns true until Open has set a file.
 */
#include "DrawingStore.h"

#include "foundation/AccountFile.h"
#include "foundation/AppPaths.h"

#include <QFile>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace vantrel::chart {

namespace {

// The bar's time as one number: YYYYMMDDhhmm.
qint64 BarKey(const formula::Tbian *date, const formula::Tbian *time, int i)
{
    // Date times 10000 plus hhmm keeps keys in time order, since a time is always below 10000.
    return qint64(date->At(i)) * 10000 + qint64(time->At(i));
}

const QString kKind = QStringLiteral("drawings");
constexpr int kVersion = 1;

} // namespace

QString TDrawingStore::FileFor(const TAppFolders &folders, const QString &account)
{
    return AccountFileName(folders, kKind, account);
}

// Symbols match regardless of case: "abc" with period 60 gives "ABC/60".
QString TDrawingStore::Key(const QString &symbol, int period) { return symbol.toUpper() + QLatin1Char('/') + QString::number(period); }

bool TDrawingStore::Open(const QString &file, QString *error)
{
    m_file = file;
    m_charts.clear();
    // A missing file is not an error. m_file is still set, so the first Keep creates the file.
    if (!QFile::exists(file)) return true;
    QJsonObject root;
    if (!ReadAccountFile(file, kKind, kVersion, root)) {
        if (error) *error = QStringLiteral("not a drawings file (see the log)");
        return false;
    }
    const QJsonObject charts = root.value(QStringLiteral("charts")).toObject();
    // A value that is not an array is stored as an empty array, which Restore then yields no
    // figures from.
    for (auto it = charts.begin(); it != charts.end(); ++it) m_charts.insert(it.key(), it.value().toArray());
    return true;
}

std::vector<XXLine> TDrawingStore::Restore(const QString &symbol, int period, const formula::Tbian *date,
                                           const formula::Tbian *time) const
{
    std::vector<XXLine> lines;
    const auto it = m_charts.constFind(Key(symbol, period));
    if (it == m_charts.constEnd() || !date || !time) return lines;
    const int n = std::min(date->Count, time->Count);
    if (n <= 0) return lines;
    // The bar of a stored time: the last bar at or before it, and the bars counted past the
    // newest one.
    const auto barOf = [&](qint64 key, int after) {
        // This is an upper-bound search, so it needs keys in ascending order. With keys 100, 200,
        // 300 and key 250, lo ends at 2 and the bar is 1. A key below every bar gives bar 0.
        int lo = 0, hi = n; // first bar whose key is above `key`
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (BarKey(date, time, mid) <= key) lo = mid + 1;
            else hi = mid;
        }
        return std::max(0, lo - 1) + std::max(0, after);
    };
    for (const QJsonValue &v : *it) {
        const QJsonObject o = v.toObject();
        const QJsonArray points = o.value(QStringLiteral("points")).toArray();
        // Entries with fewer than two points are dropped. Extra points are ignored.
        if (points.size() < 2) continue;
        XXLine line;
        line.ToolCode = o.value(QStringLiteral("tool")).toInt();
        line.Color = QColor(o.value(QStringLiteral("color")).toString());
        if (!line.Color.isValid()) line.Color = QColor(192, 192, 192);
        line.PenWidth = std::clamp(o.value(QStringLiteral("width")).toInt(1), 1, 20);
        line.PenStyle = quint8(std::clamp(o.value(QStringLiteral("style")).toInt(0), 0, 1));
        line.FontSize = std::clamp(o.value(QStringLiteral("size")).toInt(8), 1, 72);
        line.Text = o.value(QStringLiteral("text")).toString().left(4096);
        bool ok = true;
        for (int k = 0; k < 2; ++k) {
            const QJsonObject pt = points.at(k).toObject();
            const double price = pt.value(QStringLiteral("price")).toDouble(NAN);
            ok = ok && std::isfinite(price);
            // A negative or missing "after" counts as 0. A non-finite price on either point drops
            // the whole figure.
            line.Bar[k] = barOf(qint64(pt.value(QStringLiteral("time")).toDouble()), pt.value(QStringLiteral("after")).toInt());
            line.Price[k] = price;
        }
        if (ok) lines.push_back(line);
    }
    return lines;
}

bool TDrawingStore::Keep(const QString &symbol, int period, const std::vector<XXLine> &lines,
                         const formula::Tbian *date, const formula::Tbian *time, QString *error)
{
    if (!IsOpen()) return true;
    QJsonArray figures;
    const int n = date && time ? std::min(date->Count, time->Count) : 0;
    for (const XXLine &line : lines) {
        if (n <= 0) break;
        QJsonArray points;
        for (int k = 0; k < 2; ++k) {
            // A bar past the newest is stored as the newest bar's time plus the overflow. With n =
            // 100 and Bar = 104, the point gets the time of bar 99 and after 5, which Restore
            // turns back into 99 + 5 = 104.
            const int bar = std::clamp(line.Bar[k], 0, n - 1);
            points.append(QJsonObject{{QStringLiteral("time"), double(BarKey(date, time, bar))},
                                      {QStringLiteral("after"), std::max(0, line.Bar[k] - (n - 1))},
                                      {QStringLiteral("price"), line.Price[k]}});
        }
        QJsonObject o{{QStringLiteral("tool"), line.ToolCode},
                      {QStringLiteral("color"), line.Color.name()},
                      {QStringLiteral("width"), line.PenWidth},
                      {QStringLiteral("style"), int(line.PenStyle)},
                      {QStringLiteral("points"), points}};
        // Font size is written only with text. Restore falls back to 8 when it is absent.
        if (!line.Text.isEmpty()) {
            o.insert(QStringLiteral("text"), line.Text);
            o.insert(QStringLiteral("size"), line.FontSize);
        }
        figures.append(o);
    }
    if (figures.isEmpty()) m_charts.remove(Key(symbol, period));
    else m_charts.insert(Key(symbol, period), figures);
    return Save(error);
}

bool TDrawingStore::Save(QString *error)
{
    QJsonObject charts;
    // The file is rewritten in full, so charts of other symbols survive each Keep.
    for (auto it = m_charts.constBegin(); it != m_charts.constEnd(); ++it) charts.insert(it.key(), it.value());
    return WriteAccountFile(m_file, kKind, kVersion, QJsonObject{{QStringLiteral("charts"), charts}}, error);
}

} // namespace vantrel::chart
