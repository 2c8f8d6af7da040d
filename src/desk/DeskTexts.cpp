#include "DeskTexts.h"

#include "app/AppDM.h"

#include <cstring>

namespace {
struct TDeskText
{
    const char *key;
    const char *text;
};
const TDeskText kTexts[] = {
    {"ProxyPortInvalid", "代理端口必须是 1 到 65535 之间的数字。"},
    {"LinkLost", "与交易服务器的连接已断开，正在重新连接…"},
    {"LinkRestored", "已重新连接交易服务器并重新登录。"},
    {"ReloginFailed", "已重新连接交易服务器，但重新登录失败。"},
    {"ProductList", "产品列表"},
    {"ProductTiles", "产品格子"},
};
} // namespace

QString DeskText(TSYSResources &texts, const char *key)
{
    for (const TDeskText &t : kTexts)
        if (std::strcmp(t.key, key) == 0)
            return texts.GetText(QString(), QLatin1String(key), QString::fromUtf8(t.text));
    return texts.GetText(QString(), QLatin1String(key), QLatin1String(key));
}

QString DeskText(TAppDM &dm, const char *key)
{
    return DeskText(dm.Resources, key);
}
