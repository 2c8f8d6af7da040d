#include "DeskLayout.h"

#include "foundation/AppPaths.h"
#include "foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

QString TDeskLayout::FileFor(const QString &configDir, const QString &custId, int accountType)
{
    return QDir(configDir).filePath(
        QStringLiteral("layout_%1_%2.json").arg(SafeFileNamePart(custId)).arg(accountType == 1 ? 1 : 0));
}

QByteArray TDeskLayout::ToJson() const
{
    QJsonObject o;
    o[QStringLiteral("version")] = kVersion;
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
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

bool TDeskLayout::FromJson(const QByteArray &json, TDeskLayout &layout, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError)
        return fail(parse.errorString());
    if (!doc.isObject())
        return fail(QStringLiteral("not an object"));
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("version")).toInt() != kVersion)
        return fail(QStringLiteral("version %1, not %2").arg(o.value(QStringLiteral("version")).toInt()).arg(kVersion));
    TDeskLayout l;
    l.geometry = QByteArray::fromBase64(o.value(QStringLiteral("geometry")).toString().toLatin1());
    l.state = QByteArray::fromBase64(o.value(QStringLiteral("state")).toString().toLatin1());
    l.splitter = QByteArray::fromBase64(o.value(QStringLiteral("splitter")).toString().toLatin1());
    l.page = std::max(0, o.value(QStringLiteral("page")).toInt());
    l.activeChart = std::max(0, o.value(QStringLiteral("activeChart")).toInt());
    for (const QJsonValue &v : o.value(QStringLiteral("charts")).toArray()) {
        const QJsonObject c = v.toObject();
        TChart chart;
        chart.symbol = c.value(QStringLiteral("symbol")).toString();
        chart.period = c.value(QStringLiteral("period")).toInt(30);
        const int style = c.value(QStringLiteral("style")).toInt();
        chart.style = style >= 0 && style <= kLastStyle ? style : 0;
        if (!chart.symbol.isEmpty() && chart.period > 0)
            l.charts << chart;
    }
    l.valid = true;
    layout = l;
    return true;
}

bool TDeskLayout::Save(const QString &file, QString *error) const
{
    QString why;
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!SaveFileAtomically(file, ToJson(), &why)) {
        if (error)
            *error = why;
        WriteLog(QStringLiteral("TDeskLayout: cannot write %1").arg(why));
        return false;
    }
    return true;
}

TDeskLayout TDeskLayout::Load(const QString &file)
{
    TDeskLayout layout;
    QFile in(file);
    if (!in.exists())
        return layout;
    QString error;
    if (!in.open(QIODevice::ReadOnly))
        error = in.errorString();
    else if (in.size() > 1024 * 1024)
        error = QStringLiteral("too large");
    else if (!FromJson(in.readAll(), layout, &error))
        layout = TDeskLayout();
    if (!error.isEmpty())
        WriteLog(QStringLiteral("TDeskLayout: %1 ignored: %2").arg(file, error));
    return layout;
}
