/*
 * Builds a TDemoSeed from one ini file in four passes: the [Desk] scalars, the [Params] keys, one
 * record per prefixed section, and the [News] keys. Prefixed sections are matched
 * case-insensitively by suffixOf. Their keys are copied onto a record's published fields by
 * fillRecord, and the few keys that name no field are read by hand. Cross-checks between
 * companies, accounts and products run only after every section has been read, so the order of
 * sections in the file does not matter. Load appends to the vectors and returns false at the first
 * problem, leaving what it had already read in place.
 */
#include "DemoSeed.h"

#include "foundation/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Sets every published field of record named by a key of the section.
void fillRecord(const TIniFile &ini, const QString &section, TCollectionItemEx &record)
{
    // A key is looked up by its Latin-1 bytes. Keys that name no field, such as Price, Volatility
    // or Password, are skipped here and read separately by the caller.
    const TFieldTable &table = record.Fields();
    for (const QString &key : ini.Keys(section)) {
        const TFieldDef *field = table.Find(key.toLatin1());
        if (field)
            field->Set(record, ini.ReadString(section, key));
    }
}

// Returns the text after a case-insensitive prefix, or an empty string when the prefix is absent
// or nothing follows it: "company.root" gives "root", while "Company." gives "". Callers treat an
// empty result as "not this kind of section".
QString suffixOf(const QString &section, const QString &prefix)
{
    return section.startsWith(prefix, Qt::CaseInsensitive) ? section.mid(prefix.size()) : QString();
}

// Lets each check set the reason and return false in one statement; a null error pointer only
// drops the text.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool TDemoSeed::Load(const QString &fileName, QString *error)
{
    TIniFile ini;
    // The existence test comes first so that a missing file and an unreadable one give the same
    // message.
    if (!QFileInfo::exists(fileName) || !ini.Load(fileName))
        return fail(error, QStringLiteral("cannot read the seed file %1").arg(fileName));
    // Image paths in the file are relative to the seed file's own folder. An empty path stays
    // empty rather than becoming the folder itself.
    const QDir dir = QFileInfo(fileName).absoluteDir();
    auto resolved = [&](const QString &path) { return path.isEmpty() ? path : dir.absoluteFilePath(path); };

    const QString desk = QStringLiteral("Desk");
    // Each default is the member's current value, so a missing key keeps the value set in the
    // header.
    deskName = ini.ReadString(desk, QStringLiteral("Name"), deskName);
    softName = ini.ReadString(desk, QStringLiteral("SoftName"), softName);
    // These keys have no default; when absent they read as empty.
    softStatement = ini.ReadString(desk, QStringLiteral("SoftStatement"));
    homepage = ini.ReadString(desk, QStringLiteral("Homepage"));
    softTitleImage = resolved(ini.ReadString(desk, QStringLiteral("SoftTitleImage")));
    compTitleImage = resolved(ini.ReadString(desk, QStringLiteral("CompTitleImage")));
    priceTolerancePips = int(ini.ReadInteger(desk, QStringLiteral("PriceTolerancePips"), priceTolerancePips));
    maxOrderQty = int(ini.ReadInteger(desk, QStringLiteral("MaxOrderQty"), maxOrderQty));
    newAccountCompany = ini.ReadString(desk, QStringLiteral("NewAccountCompany"));
    newAccountBalance = ini.ReadFloat(desk, QStringLiteral("NewAccountBalance"), newAccountBalance);
    newAccountLeverage = int(ini.ReadInteger(desk, QStringLiteral("NewAccountLeverage"), newAccountLeverage));

    // Every key of [Params] becomes a parameter record, in the order Keys returns them.
    for (const QString &key : ini.Keys(QStringLiteral("Params"))) {
        TSYSParamItem *param = params.Add();
        param->ParamId = key;
        param->ParamValue = ini.ReadString(QStringLiteral("Params"), key);
        // "auto": the zone of the machine the desk runs on, whose clock stamps the quotes.
        if (key.compare(QLatin1String("ServerTimeZone"), Qt::CaseInsensitive) == 0
            && param->ParamValue.trimmed().compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0)
            param->ParamValue = QString::number(StandardZoneHours());
        param->State = 1;
    }

    for (const QString &section : ini.Sections()) {
        // The prefixes are tested in this order and the first match wins. The company id comes
        // from the section name and is set after fillRecord, so it overrides any CompId key inside
        // the section.
        if (const QString id = suffixOf(section, QStringLiteral("Company.")); !id.isEmpty()) {
            TCompanyItem company;
            fillRecord(ini, section, company);
            company.CompId = id;
            companies.push_back(company);
        } else if (const QString pair = suffixOf(section, QStringLiteral("CompParam.")); !pair.isEmpty()) {
            // The first dot splits company from symbol: "CompParam.root.EURUSD" gives pair
            // "root.EURUSD", dot 4, CompId "root" and Symbol "EURUSD". A pair with no dot, or with
            // a leading dot, is rejected.
            const qsizetype dot = pair.indexOf(QLatin1Char('.'));
            if (dot <= 0)
                return fail(error, QStringLiteral("seed section [%1] must be CompParam.<company>.<symbol>").arg(section));
            // The record is added only after the name has passed the check above.
            TCompParamItem *param = compParams.Add();
            fillRecord(ini, section, *param);
            param->CompId = pair.left(dot);
            param->Symbol = pair.mid(dot + 1);
        } else if (const QString symbol = suffixOf(section, QStringLiteral("Product.")); !symbol.isEmpty()) {
            TSeedProduct p;
            fillRecord(ini, section, p.product);
            p.product.Symbol = symbol;
            // A product with no display symbol is shown under its own symbol.
            if (p.product.DSymbol.isEmpty())
                p.product.DSymbol = symbol;
            p.startPrice = ini.ReadFloat(section, QStringLiteral("Price"));
            // A missing Volatility gives a relative step of 0.00005.
            p.volatility = ini.ReadFloat(section, QStringLiteral("Volatility"), 0.00005);
            // The limit counts Latin-1 bytes, not characters typed in the section name.
            if (symbol.toLatin1().size() > 8)
                return fail(error, QStringLiteral("product symbol %1 is longer than 8 characters").arg(symbol));
            if (p.product.dUnit <= 0 || p.product.DAmount <= 0)
                return fail(error, QStringLiteral("product %1 needs a positive dUnit and DAmount").arg(symbol));
            // Only itype 3 products, the ones the checks below call cross products, may have no
            // starting Price.
            if (p.startPrice <= 0 && p.product.itype != 3)
                return fail(error, QStringLiteral("product %1 needs a starting Price").arg(symbol));
            products.push_back(p);
        } else if (!suffixOf(section, QStringLiteral("Account.")).isEmpty()) {
            TSeedAccount a;
            fillRecord(ini, section, a.customer);
            a.password = ini.ReadString(section, QStringLiteral("Password"));
            // Values made only of spaces count as missing.
            if (a.customer.CustId.trimmed().isEmpty() || a.password.trimmed().isEmpty())
                return fail(error, QStringLiteral("seed section [%1] needs CustId and Password").arg(section));
            accounts.push_back(a);
        } else if (!suffixOf(section, QStringLiteral("Mail.")).isEmpty()) {
            TMailItem mail;
            fillRecord(ini, section, mail);
            // An ini value is one line; "\n" in it starts a new line of the mail.
            mail.content.replace(QLatin1String("\\r\\n"), QLatin1String("\r\n")).replace(QLatin1String("\\n"), QLatin1String("\r\n"));
            mails.push_back(mail);
        }
    }
    // Each key of [News] is a headline and its value is the description.
    for (const QString &key : ini.Keys(QStringLiteral("News")))
        news.push_back({key, ini.ReadString(QStringLiteral("News"), key)});

    // The checks below run only after all sections are read, so a [Company.root] that follows the
    // accounts still counts.
    if (products.empty())
        return fail(error, QStringLiteral("the seed file lists no product"));
    // The search is linear and case-insensitive, matching the case-insensitive section prefixes.
    auto hasCompany = [&](const QString &id) {
        for (const TCompanyItem &c : companies)
            if (c.CompId.compare(id, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    auto hasProduct = [&](const QString &symbol) {
        for (const TSeedProduct &p : products)
            if (p.product.Symbol.compare(symbol, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    if (!hasCompany(QStringLiteral("root")))
        return fail(error, QStringLiteral("the seed file needs a [Company.root] section"));
    // Each account's CompId must name a seeded company; an account with an empty CompId fails this
    // check.
    for (const TSeedAccount &a : accounts)
        if (!hasCompany(a.customer.CompId))
            return fail(error, QStringLiteral("account %1 belongs to unknown company %2").arg(a.customer.CustId, a.customer.CompId));
    // An empty NewAccountCompany skips the check.
    if (!newAccountCompany.isEmpty() && !hasCompany(newAccountCompany))
        return fail(error, QStringLiteral("NewAccountCompany %1 is not a seeded company").arg(newAccountCompany));
    // Both legs of a cross must be seeded products, found case-insensitively.
    for (const TSeedProduct &p : products)
        if (p.product.itype == 3 && (!hasProduct(p.product.RefSymbol) || !hasProduct(p.product.CurrRefSymbol)))
            return fail(error, QStringLiteral("cross product %1 needs seeded RefSymbol and CurrRefSymbol").arg(p.product.Symbol));
    return true;
}
