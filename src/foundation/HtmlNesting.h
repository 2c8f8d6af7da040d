#pragma once
// HTML from outside the program (news descriptions, the operator's statement, report
// pages filled with server data) goes through here before a text document reads it.
// Qt lays out nested elements recursively, and a few thousand nested tables or lists
// overflow the stack; no real page nests more than a few dozen levels. Tables cost more:
// Qt lays out a table's cells more than once to size its columns, so each level of
// nested tables multiplies the work, and a page nests only a few. Elements that would
// open deeper than the limits lose their tags (start and end), their text stays in the
// element that holds them. One linear pass; comments, declarations and the raw text of
// script and style are copied as they are.
#include <QString>

inline constexpr int kMaxHtmlNesting = 64;
inline constexpr int kMaxTableNesting = 6;

// html with no element nested deeper than maxDepth; removed tags counted in *removed.
QString LimitHtmlNesting(const QString &html, int maxDepth = kMaxHtmlNesting, int *removed = nullptr);
