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
    {"LinkStalled", "服务器无响应: 已 %s 秒没有收到报价, 显示的价格可能已过时."},
    {"RequestTimedOut", "服务器无响应: 交易请求超时."},
    {"LinkFlowing", "已重新收到服务器的数据."},
    {"TradingPausedStalled", "服务器无响应, 暂停交易."},
    {"SearchFailed", "交易记录检索失败: %s 列表显示的是上次的结果."},
    {"LoggedInElsewhere", "您的账户已在别处登录, 服务器已将本次登录注销. 程序将退出."},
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
