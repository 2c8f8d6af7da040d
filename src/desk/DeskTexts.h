#pragma once
// Texts of the desk's windows that are not captions of a named component: looked up by
// key in the language texts (group empty), with the Simplified Chinese text as default.
#include <QString>

class TAppDM;
class TSYSResources;

QString DeskText(TSYSResources &texts, const char *key);
QString DeskText(TAppDM &dm, const char *key);
// "买入" or "卖出" in the language (the texts Buy and Sell).
QString SideText(TAppDM &dm, bool buy);
