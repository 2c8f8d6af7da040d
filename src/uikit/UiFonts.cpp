/*
 * Maps font family names to installed families through a fixed table, and builds QFonts of the
 * mapped family.
 */
#include "UiFonts.h"

#include <QHash>

QString UiFontFamily(const QString &namedFamily)
{
    // Chinese serif faces of the desk map to the CJK sans face; Latin UI faces to DejaVu.
    static const QHash<QString, QString> map = {
        {QStringLiteral("宋体"), QStringLiteral("Noto Sans CJK SC")},
        {QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC")},
        {QStringLiteral("新宋体"), QStringLiteral("Noto Sans CJK SC")},
        {QStringLiteral("黑体"), QStringLiteral("Noto Sans CJK SC")},
        {QStringLiteral("微软雅黑"), QStringLiteral("Noto Sans CJK SC")},
        {QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")},
        {QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")},
        {QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")},
        {QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans")},
        {QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono")},
    };
    return map.value(namedFamily, namedFamily);
}

QFont UiFont(const QString &namedFamily, int pointSize, bool bold)
{
    QFont font(UiFontFamily(namedFamily));
    // A size of zero or less keeps QFont's default point size.
    if (pointSize > 0)
        font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}
