/*
 * Looks up the desk's window texts by key. A fixed table pairs each key with its Simplified
 * Chinese default, and the language texts (group empty) may override that default through GetText.
 * The TAppDM overload forwards to the resources the controller holds. SideText picks the Buy or
 * Sell text the same way, with its own two defaults.
 */
#include "DeskTexts.h"

#include "app/AppDM.h"

#include <cstring>

namespace {
// One table row: the key looked up in the language texts and its default text. Both are static
// string literals, so the table owns nothing and needs no teardown.
struct TDeskText
{
    const char *key;
    const char *text;
};
// Searched linearly from the top at each lookup, so a duplicated key would only ever yield its
// first row's default. The defaults are UTF-8 and become QStrings only when DeskText finds them.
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
    // One-click trading, close all, trailing stops and price alerts.
    {"OneClickSwitch", "一键交易"},
    {"OneClickLots", "手数"},
    {"OneClickTip", "开启后, 点击买入或卖出即按所选手数以市价立即下单, 不再确认."},
    {"OneClickWarning", "开启一键交易后, 点击买入或卖出按钮将立即按所选手数以市价下单, 之后不再弹出确认窗口, 成交回执显示在状态栏.\n\n确定要开启一键交易吗?"},
    {"OneClickSent", "一键交易: 已发送 %s, 等待回执…"},
    {"OneClickDone", "一键交易成功: #%s %s 成交价 %s"},
    {"OneClickRefused", "一键交易失败: %s: %s"},
    {"OneClickNoAnswer", "一键交易: %s 未收到服务器回执, 请查看持仓."},
    {"CloseAllOfSymbol", "平仓所有 %s 持仓"},
    {"CloseAllEachAtMarket", "每笔持仓单独以市价平仓."},
    {"CloseAllNone", "没有可平仓的持仓."},
    {"CloseAllClosedOne", "#%s 已平仓, 价位 %s"},
    {"CloseAllStayedOne", "#%s 未能平仓: %s"},
    {"CloseAllDone", "%s 笔持仓已全部平仓."},
    {"CloseAllPartial", "已平仓 %s 笔 (共 %s 笔); 仍未平仓: %s"},
    {"actTrailingStop", "跟踪止损…"},
    {"TrailTitle", "跟踪止损 #%s"},
    {"TrailPosition", "%s %s %s 开仓价 %s"},
    {"TrailOn", "跟踪距离 (点):"},
    {"TrailOff", "关闭跟踪止损"},
    {"TrailMinimum", "最小 %s 点 (产品的最小止损距离)"},
    {"TrailCurrent", "当前: 跟踪 %s 点, 止损 %s"},
    {"TrailNone", "当前: 无跟踪止损, 止损 %s"},
    {"TrailNoStop", "无"},
    {"TrailOnlyRunning", "跟踪止损只在本程序运行并保持登录时有效: 程序关闭、注销或断线时, 止损停留在最后设置的位置."},
    {"TrailMark", "跟踪%s"},
    {"TrailSet", "#%s 跟踪止损已设置: %s 点."},
    {"TrailCleared", "#%s 跟踪止损已关闭."},
    {"TrailMoved", "#%s 跟踪止损: 止损 %s → %s"},
    {"TrailRefused", "#%s 跟踪止损的修改被拒绝: %s"},
    {"TrailEnded", "#%s 已不在持仓中, 跟踪止损结束."},
    {"BtnCancelText", "取消"},
    {"actAlerts", "价格提醒"},
    {"AlertsTitle", "价格提醒"},
    {"AlertColSymbol", "商品"},
    {"AlertColPrice", "价格"},
    {"AlertColDirection", "条件"},
    {"AlertColLevel", "价位"},
    {"AlertColNote", "备注"},
    {"AlertColState", "状态"},
    {"AlertColFiredAt", "触发时间"},
    {"AlertColFiredPrice", "触发价"},
    {"AlertActive", "有效"},
    {"AlertFired", "已触发"},
    {"AlertAbove", "高于"},
    {"AlertBelow", "低于"},
    {"AlertAdd", "添加"},
    {"AlertRemove", "删除"},
    {"AlertRemoveFired", "删除已触发"},
    {"AlertNotePlaceholder", "备注 (可选)"},
    {"AlertAdded", "价格提醒已添加: %s"},
    {"AlertNoticeTitle", "价格提醒"},
    {"AlertNoticeText", "%s %s %s %s, 当前 %s"},
    {"TrailTooSmall", "%s 的跟踪距离须至少 %s 点 (%s), 即产品的最小止损距离."},
    {"AlertAlreadyReached", "%s %s 现为 %s, 已经%s %s."},
    {"AlertAtOrAbove", "高于或等于"},
    {"AlertAtOrBelow", "低于或等于"},
    {"OneClickOff", "一键交易未开启."},
};
} // namespace

// Keys are compared with strcmp, so key must be a non-null, NUL-terminated string. A key in the
// table passes its Chinese default to GetText. Any other key still reaches GetText, with the key
// itself as the default, so a key with neither a row nor a language text shows its own name.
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

// Buy and Sell are separate keys with their own defaults, not rows of the table above, so DeskText
// cannot be used for them.
QString SideText(TAppDM &dm, bool buy)
{
    return buy ? dm.Resources.GetText(QString(), QStringLiteral("Buy"), QStringLiteral("买入"))
               : dm.Resources.GetText(QString(), QStringLiteral("Sell"), QStringLiteral("卖出"));
}
