/*
 * Keeps the user-visible texts as TResItem records (group in ClassId, key in ResID, text in
 * Resource) and answers lookups through find. find rebuilds, only when needed, a hash from
 * case-folded group and key to the first matching item, plus a cache keyed by the exact spelling
 * asked for. GetText and SetText add missing keys and extend the index in place, while every way
 * an item leaves the table marks the index stale. LoadFromFile clears the table, reads the file
 * unless it is too large, adds the missing built-ins and sorts. TranslateForm feeds the captions
 * of a Qt object tree through GetText, and ParseLanguageSource fills the table from tab-separated
 * text through SetText.
 */
#include "SYSResources.h"

#include "Codec.h"
#include "Log.h"
#include "ToolsUtils.h"

#include <QFileInfo>
#include <QObject>
#include <QVariant>
#include <algorithm>

// The table orders these three fields by the encoding rule, not in the order listed here.
VANTREL_FIELDS(TResItem, VFIELD(ClassId), VFIELD(ResID), VFIELD(Resource))

namespace {

// One built-in text: its key and its UTF-8 text.
struct TBuiltIn { const char *key; const char *text; };

// Program texts and server message ids, group empty.
const TBuiltIn kBuiltIns[] = {
    {"PRACTICE", "模拟账户"},
    {"LIVE", "真实账户"},
    {"Bid", "卖价"},
    {"Ask", "买价"},
    {"Sell", "卖出"},
    {"Buy", "买入"},
    {"SellES", "卖出止损"},
    {"SellEL", "卖出限价"},
    {"BuyES", "买入止损"},
    {"BuyEL", "买入限价"},
    {"MarketBill", "市价订单"},
    {"PendingBill", "委托交易"},
    {"MarketClose", "市价平仓"},
    {"StopLimit", "止损止盈"},
    {"Low", "最低"},
    {"High", "最高"},
    {"Open", "开"},
    {"Close", "收"},
    {"Date", "时间"},
    {"SymbolCloseAll", "平仓所有开仓"},
    {"ConfirmSymbolCloseAll2", "平仓所有开仓%s%s仓位?"},
    {"ChangePasswordSucc", "修改密码成功。"},
    {"ResSigoffSysConfirmMessage", "你确定退出 %s ?"},
    {"AccountSimpleInfoShow", "账户 <B>%s</B>  余额 <B>%s</B> 净值 <B>%s</B> 浮动盈亏 <B>%s</B> 可用保证金 <B>%s</B> 风险率 <B>%s</B>"},
    {"Pricepanel", "交易面板-报价交易"},
    {"MarketCharting", "行情图表"},
    {"AccInfo", "账户信息"},
    {"RegistCustFailed", "注册账户失败,请稍后再试."},
    {"RegistCustSuccess", "注册账户成功, 登录名: %s  密码: %s"},
    {"10001", "未知的错误."},
    {"10002", "网络连接无效或操作超时"},
    {"10003", "对象序列化错误"},
    {"20002", "帐号为空，操作失败."},
    {"20003", "帐号不存在,操作失败"},
    {"20004", "帐号被禁用或过期,登录失败"},
    {"20005", "密码错误,登录失败"},
    {"20006", "修改密码失败"},
    {"20007", "设置账户规则失败。"},
    {"20100", "新建账户未知错误."},
    {"20101", "客户名称不能为空."},
    {"20102", "归属代理不能为空."},
    {"20103", "不允许注册模拟账户."},
    {"20104", "新建账户重复."},
    {"30000", "交易发生未知错误."},
    {"30001", "停止交易，操作不能完成."},
    {"30002", "未知的交易类型，操作失败."},
    {"30003", "未知的错误，交易无法进行."},
    {"30004", "订单号为空，操作失败."},
    {"30005", "无效的商品品种."},
    {"30006", "无效的交易帐号."},
    {"30007", "无效的交易数量."},
    {"30008", "交易保证金不足，交易失败."},
    {"30009", "无效的订单，操作失败."},
    {"30010", "无效的订单号，订单已经被平仓."},
    {"30011", "无效的订单号，订单已经被取消或生效."},
    {"30012", "该订单不能被取消."},
    {"30013", "操作被拒绝."},
    {"30014", "该订单不能被删除."},
    {"30015", "价格已发生改变,操作失败."},
    {"30030", "超过交易限制"},
    {"30051", "Account Register failed, please check AccountId."},
    {"40000", "Stop Trading"},
    {"40001", "System error."},
    {"50001", "拒绝操作"},
    {"50002", "系统拒绝登录"},
    {"60001", "价格发生变化,操作失败."},
    {"60002", "60002"}, {"60003", "60003"}, {"60004", "60004"}, {"60005", "60005"},
    {"60006", "60006"}, {"60007", "60007"}, {"60008", "60008"}, {"60009", "60009"},
};

// Objects whose caption is the given property. Only captions are translated, never
// user content such as the text of an edit box.
const char *captionProperty(const QObject *o)
{
    // inherits also matches subclasses, so push buttons and check boxes get "text" through
    // QAbstractButton.
    if (o->inherits("QAction") || o->inherits("QLabel") || o->inherits("QAbstractButton"))
        return "text";
    if (o->inherits("QGroupBox") || o->inherits("QMenu"))
        return "title";
    if (o->inherits("QDockWidget"))
        return "windowTitle";
    return nullptr;
}

bool exempt(const QObject *o)
{
    // An object without a "tag" property yields an invalid QVariant, whose toInt is 0, so it is
    // not exempt.
    return o->property("tag").toInt() == 99;
}

} // namespace

TSYSResources::TSYSResources()
{
    // Fills the table before any file is loaded, so lookups already return the built-in texts.
    AddBuiltIns();
}

QString TSYSResources::indexKey(const QString &group, const QString &key)
{
    // The 0x1F separator keeps ("ab","c") apart from ("a","bc"). For example, ("Main","OK") gives
    // "main" 0x1F "ok".
    return group.toCaseFolded() + QChar(0x1F) + key.toCaseFolded();
}

void TSYSResources::addToIndex(TResItem *item) const
{
    // QHash::insert replaces an existing entry for the same key, so the item inserted last wins.
    m_index.insert(indexKey(item->ClassId, item->ResID), item); // only the first of equal keys is looked up
}

TResItem *TSYSResources::find(const QString &group, const QString &key) const
{
    // Items added since the index was built are counted; any item that left the table
    // (a delete, a clear, a reload, the sort) made the whole index stale.
    if (m_indexStale || m_indexedCount != Count()) {
        m_index.clear();
        m_index.reserve(Count());
        for (int i = Count() - 1; i >= 0; --i) // backwards: the first of equal keys wins
            addToIndex(Items(i));
        m_indexedCount = Count();
        m_indexStale = false;
        // Cached pointers may refer to items that have left the table, so the cache is dropped
        // with the index.
        m_asked.clear();
    }
    const std::pair<QString, QString> asked{group, key};
    if (const auto at = m_asked.constFind(asked); at != m_asked.cend())
        return at.value();
    TResItem *item = m_index.value(indexKey(group, key));
    // A miss is not cached: the callers add the key right after, and later lookups of it go
    // through m_index.
    if (item)
        m_asked.insert(asked, item);
    return item;
}

bool TSYSResources::ReadFromBuf(const char *buf, int len, bool clearFirst, bool insertAtFront)
{
    TCollectionLock lock(*this);
    // Under the lock, marking the index stale before the read is as good as marking it after.
    m_indexStale = true; // a clear, or items inserted in front
    return TCollectionOf::ReadFromBuf(buf, len, clearFirst, insertAtFront);
}

bool TSYSResources::LoadFromStream(QIODevice &stream)
{
    TCollectionLock lock(*this);
    const bool read = TCollectionOf::LoadFromStream(stream);
    m_indexStale = true;
    return read;
}

void TSYSResources::Clear()
{
    TCollectionLock lock(*this);
    m_indexStale = true;
    TCollectionOf::Clear();
}

void TSYSResources::Delete(int index)
{
    // Routed through Extract so that the stale flag is set; the item is destroyed when the
    // returned pointer is dropped.
    Extract(index);
}

std::unique_ptr<TCollectionItemEx> TSYSResources::Extract(int index)
{
    TCollectionLock lock(*this);
    m_indexStale = true;
    return TCollectionOf::Extract(index);
}

// An unknown key is stored with defaultText, so a saved file lists every text the program asked
// for.
QString TSYSResources::GetText(const QString &group, const QString &key, const QString &defaultText)
{
    TCollectionLock lock(*this);
    if (const TResItem *item = find(group, key))
        return item->Resource;
    TResItem *added = Add();
    added->ClassId = group;
    added->ResID = key;
    added->Resource = defaultText;
    addToIndex(added);
    // find has just brought the index current, so counting the one new item keeps the next lookup
    // from rebuilding it.
    m_indexedCount = Count();
    return defaultText;
}

QString TSYSResources::GetMessageText(const QString &group, int id, const QString &defaultText)
{
    return GetText(group, QString::number(id), defaultText);
}

// With overwrite false, an existing text stays as it is; only a missing key gets text.
void TSYSResources::SetText(const QString &group, const QString &key, bool overwrite, const QString &text)
{
    TCollectionLock lock(*this);
    if (TResItem *item = find(group, key)) {
        if (overwrite)
            item->Resource = text;
        return;
    }
    TResItem *added = Add();
    added->ClassId = group;
    added->ResID = key;
    added->Resource = text;
    addToIndex(added);
    m_indexedCount = Count();
}

void TSYSResources::SetMessageText(const QString &group, int id, bool overwrite, const QString &text)
{
    SetText(group, QString::number(id), overwrite, text);
}

void TSYSResources::AddBuiltIns()
{
    // Group empty and overwrite false, so texts loaded from a file keep precedence over the
    // built-ins.
    for (const TBuiltIn &b : kBuiltIns)
        SetText(QString(), QString::fromLatin1(b.key), false, QString::fromUtf8(b.text));
}

void TSYSResources::sortItems()
{
    TCollectionLock lock(*this);
    std::vector<std::unique_ptr<TCollectionItemEx>> items;
    // From the back: taking the first item each time would move all the others.
    for (int i = Count() - 1; i >= 0; --i)
        items.push_back(Extract(i));
    // Restores table order, so the stable sort keeps equal keys in that order and find still picks
    // the first of them.
    std::reverse(items.begin(), items.end());
    // Group, then key, each by the bytes they have in the file, letter case significant.
    struct Keyed { QByteArray group, key; std::unique_ptr<TCollectionItemEx> item; };
    std::vector<Keyed> keyed;
    for (auto &item : items) {
        const auto &r = static_cast<const TResItem &>(*item);
        // QByteArray compares byte by byte, so "B" (0x42) sorts before "a" (0x61).
        keyed.push_back({Codec::ToCP936(r.ClassId), Codec::ToCP936(r.ResID), std::move(item)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        return a.group != b.group ? a.group < b.group : a.key < b.key;
    });
    items.clear();
    for (Keyed &k : keyed)
        items.push_back(std::move(k.item));
    // Each item is appended in turn, which gives the sorted order.
    for (auto &item : items)
        Adopt(std::move(item));
}

bool TSYSResources::LoadFromFile()
{
    TCollectionLock lock(*this);
    // TSYSResources::Clear; locking it again is allowed because the mutex is recursive.
    Clear();
    m_loadError.clear();
    bool loaded = true;
    const QFileInfo file(FileName);
    // For example, 5,242,880 bytes is more than the 4 MB limit, and the message reports "5.0".
    if (!FileName.isEmpty() && file.exists() && file.size() > kMaxFileBytes) {
        m_loadError = QStringLiteral("the language file %1 holds %2 MB, more than the %3 MB a language file may hold; "
                                     "it is not read and the built-in texts are used")
                          .arg(FileName)
                          .arg(double(file.size()) / (1024 * 1024), 0, 'f', 1)
                          .arg(kMaxFileBytes / (1024 * 1024));
        WriteLog(QStringLiteral("TSYSResources: ") + m_loadError);
        // A missing file or an empty FileName leaves loaded true and only the built-ins in the
        // table.
        loaded = false;
    } else if (!FileName.isEmpty() && file.exists()) {
        loaded = TCollectionEx::LoadFromFile();
        m_indexStale = true; // the reader drops a broken last record behind the table's back
    }
    // Built-ins go in after the file, so they only fill keys the file lacks.
    AddBuiltIns();
    sortItems();
    return loaded;
}

bool TSYSResources::SaveToFile()
{
    // An exception thrown while saving is logged and reported as false rather than passed to the
    // caller.
    try {
        return TCollectionEx::SaveToFile();
    } catch (const std::exception &e) {
        WriteLogFmt("TSYSResources.SaveToFile: %s", e.what());
        return false;
    }
}

int TSYSResources::LanguageIndex() const
{
    const QString name = QFileInfo(FileName).fileName();
    // "Simplified" is checked first, so a name containing both words gives 1.
    if (name.contains(QLatin1String("Simplified")))
        return 1;
    if (name.contains(QLatin1String("English")))
        return 0;
    return 2;
}

QString TSYSResources::LanguageFileName(const QString &dir, const QString &language)
{
    return JoinPath({dir, language + QStringLiteral(".lng")});
}

// The window's title, then every named object it owns (depth first, in creation order)
// that carries a caption: labels, buttons, actions, group boxes, menus, dock widgets.
// An object whose dynamic property "tag" is 99 keeps its caption; so does one bound to an
// action (dynamic property "action"), whose caption follows the action's translation.
void TSYSResources::TranslateForm(QObject *form, const QString &group)
{
    if (!form)
        return;
    // Without a group, the form's object name is used as the group.
    const QString g = group.isEmpty() ? form->objectName() : group;
    // For an object that is not a widget, the property reads as false and is never written back.
    const bool wasEnabled = form->property("updatesEnabled").toBool();
    if (form->isWidgetType())
        form->setProperty("updatesEnabled", false);
    if (!exempt(form))
        form->setProperty("windowTitle", GetText(g, QStringLiteral("Caption"), form->property("windowTitle").toString()));
    // findChildren searches recursively by default, so objects nested at any depth are visited.
    for (QObject *child : form->findChildren<QObject *>()) {
        // The object name is the key, so unnamed objects cannot be looked up and are skipped.
        if (child->objectName().isEmpty() || exempt(child) || child->property("action").isValid())
            continue;
        const char *prop = captionProperty(child);
        if (!prop)
            continue;
        const QString caption = child->property(prop).toString();
        // An empty caption, or "-", which menus use for separators, is left as it is.
        if (caption.isEmpty() || caption == QLatin1String("-"))
            continue;
        const QString text = GetText(g, child->objectName(), caption);
        // An empty translation never blanks a caption.
        if (!text.isEmpty())
            child->setProperty(prop, text);
    }
    if (form->isWidgetType())
        form->setProperty("updatesEnabled", wasEnabled);
}

namespace {
QString unescape(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A backslash followed by t or n gives a tab or a newline; before any other character it
        // is dropped and that character kept, so "\\" gives one backslash. A backslash at the end
        // of the text stays.
        if (s[i] == QLatin1Char('\\') && i + 1 < s.size()) {
            const QChar n = s[++i];
            out += n == QLatin1Char('t') ? QChar('\t') : n == QLatin1Char('n') ? QChar('\n') : n;
        } else {
            out += s[i];
        }
    }
    return out;
}
} // namespace

bool ParseLanguageSource(const QByteArray &utf8, TSYSResources &table, QString *error)
{
    const QString text = QString::fromUtf8(utf8);
    int lineNo = 0;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        ++lineNo;
        // Accepts CRLF line endings.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Only a line whose first character is "#" is a comment; a "#" after leading spaces is
        // not.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QList<QStringView> fields = line.split(QLatin1Char('\t'));
        // Lines are split on real tabs before unescaping, so an escaped \t inside a field does not
        // split it. An empty key is rejected, but an empty group, as the built-ins use, is
        // allowed.
        if (fields.size() != 3 || fields[1].isEmpty()) {
            if (error)
                *error = QStringLiteral("line %1: expected <group> TAB <key> TAB <text>").arg(lineNo);
            // Lines read before the failing one stay in the table.
            return false;
        }
        // overwrite true: texts from the source replace existing ones.
        table.SetText(unescape(fields[0]), unescape(fields[1]), true, unescape(fields[2]));
    }
    return true;
}
