#pragma once
// The one place where the font names of the original desk ("宋体", "Tahoma", ...) are
// mapped to fonts that are installed here. Every window and painter asks this helper;
// nothing else names a font family.
#include <QFont>
#include <QString>

// The installed family that stands in for a named family; unknown names pass through.
QString UiFontFamily(const QString &namedFamily);

// A font of the named family (mapped as above) in points, optionally bold.
QFont UiFont(const QString &namedFamily, int pointSize, bool bold = false);
