/*
 * Converts a desk layout to and from a JSON object and keeps it in a per-account file through
 * WriteAccountFile and ReadAccountFile, with the layout's kind and version. Byte blobs are stored
 * as Base64 text. When reading, values out of range are repaired or dropped instead of failing the
 * load.
 */
#include "DeskLayout.h"

#include "foundation/AccountFile.h"
#include "foundation/AppPaths.h"
#include "foundation/Log.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>

QString TDeskLayout::FileFor(const QString &configDir, const QString &custId, int accountType)
{
    // Any accountType other than 1 is filed as 0; for example, type 3 gives layout_<id>_0.json.
    return QDir(configDir).filePath(
        QStringLiteral("layout_%1_%2.json").arg(SafeFileNamePart(custId)).arg(accountType == 1 ? 1 : 0));
}

QJsonObject TDeskLayout::ToObject() const
{
    QJsonObject o;
    o[QStringLiteral("geometry")] = QString::fromLatin1(geometry.toBase64());
    o[QStringLiteral("state")] = QString::fromLatin1(state.toBase64());
    o[QStringLiteral("splitter")] = QString::fromLatin1(splitter.toBase64());
    o[QStringLiteral("page")] = page;
    o[QStringLiteral("activeChart")] = activeChart;
    QJsonArray list;
    for (const TChart &c : charts)
        list.append(QJsonObject{{QStringLiteral("symbol"), c.symbol},
                                {QStringLiteral("period"), c.period},
                                {QStringLiteral("style"), c.style}});
    o[QStringLiteral("charts")] = list;
    return o;
}

TDeskLayout TDeskLayout::FromObject(const QJsonObject &o)
{
    TDeskLayout l;
    l.geometry = QByteArray::fromBase64(o.value(QStringLiteral("geometry")).toString().toLatin1());
    l.state = QByteArray::fromBase64(o.value(QStringLiteral("state")).toString().toLatin1());
    l.splitter = QByteArray::fromBase64(o.value(QStringLiteral("splitter")).toString().toLatin1());
    // Missing or negative indexes become 0.
    l.page = std::max(0, o.value(QStringLiteral("page")).toInt());
    l.activeChart = std::max(0, o.value(QStringLiteral("activeChart")).toInt());
    for (const QJsonValue &v : o.value(QStringLiteral("charts")).toArray()) {
        const QJsonObject c = v.toObject();
        TChart chart;
        chart.symbol = c.value(QStringLiteral("symbol")).toString();
        // A missing period defaults to 30 and a style outside 0..kLastStyle falls back to 0;
        // charts with no symbol or a non-positive period are dropped.
        chart.period = c.value(QStringLiteral("period")).toInt(30);
        const int style = c.value(QStringLiteral("style")).toInt();
        chart.style = style >= 0 && style <= kLastStyle ? style : 0;
        if (!chart.symbol.isEmpty() && chart.period > 0)
            l.charts << chart;
    }
    // Any object that gets this far is valid, even an empty one, which gives a layout with no
    // charts.
    l.valid = true;
    return l;
}

bool TDeskLayout::Save(const QString &file, QString *error) const
{
    QString why;
    if (WriteAccountFile(file, kKind, kVersion, ToObject(), &why))
        return true;
    WriteLog(QStringLiteral("TDeskLayout: cannot write %1").arg(why));
    if (error)
        *error = why;
    return false;
}

TDeskLayout TDeskLayout::Load(const QString &file)
{
    QJsonObject root;
    // A failed read gives a default layout whose valid flag is false.
    return ReadAccountFile(file, kKind, kVersion, root) ? FromObject(root) : TDeskLayout();
}
