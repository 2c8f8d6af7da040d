#pragma once
// The demo desk's starting data, read from an ini file: system parameters, companies and
// their product permissions, products with their price-feed settings, accounts with
// their passwords, welcome mails, news headlines and the operator's branding.
//
// Sections: [Desk], [Params], [Company.<id>], [CompParam.<company>.<symbol>],
// [Product.<symbol>], [Account.<name>], [Mail.<name>], [News]. Keys that name a
// published field of the matching record set that field; the others are listed below.
#include "records/Companys.h"
#include "records/Customers.h"
#include "records/Mails.h"
#include "records/Products.h"
#include "records/SYSParams.h"

#include <QString>
#include <QStringList>
#include <vector>

struct TSeedProduct
{
    TProductItem product;   // Price, Volatility and the fields of the record
    double startPrice = 0;  // mid price the feed starts from
    double volatility = 0;  // relative standard deviation of one feed step
};

struct TSeedAccount
{
    TCustomerItem customer;
    QString password;       // the account's login password, as the user types it
};

struct TSeedNews
{
    QString title;
    QString description;
};

struct TDemoSeed
{
    // [Desk]
    QString deskName = QStringLiteral("Vantrel Demo Desk");
    QString softName = QStringLiteral("Vantrel Trade System");
    QString softStatement;
    QString homepage;
    QString softTitleImage;      // file paths, resolved against the seed file's folder
    QString compTitleImage;
    int priceTolerancePips = 20; // how far a market order's price may lie from the market
    int maxOrderQty = 1000;      // largest quantity of one order
    QString newAccountCompany;   // company of practice accounts created by registration
    double newAccountBalance = 10000;
    int newAccountLeverage = 100;

    TSYSParams params;
    std::vector<TCompanyItem> companies;
    TCompParams compParams;
    std::vector<TSeedProduct> products;
    std::vector<TSeedAccount> accounts;
    std::vector<TMailItem> mails;   // mailto "*" goes to every account
    std::vector<TSeedNews> news;

    // Reads the file; false with a reason when it cannot be read or is inconsistent
    // (no product, an account of an unknown company, a cross without its legs...).
    bool Load(const QString &fileName, QString *error);
};
