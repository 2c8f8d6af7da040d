// Fund kinds, mails received in notices, and empty fund answers.
#include "records/CustFunds.h"
#include "records/Mails.h"

#include <gtest/gtest.h>

TEST(Mails, NoticesAppendMailsInArrivalOrder)
{
    TMails mails;
    for (const char *subject : {"first", "second"}) {
        TMails notice;
        TMailItem *m = notice.Add();
        m->subject = QString::fromLatin1(subject);
        m->mailfrom = QString::fromUtf8("交易部");
        m->content = QStringLiteral("line 1\r\nline 2");
        m->dt = 45000.5;
        const QByteArray body = notice.Encode();
        // Each notice is encoded and read back with both flags false, which appends its mail after
        // the ones already there.
        ASSERT_TRUE(mails.ReadFromBuf(body.constData(), int(body.size()), false, false));
    }
    ASSERT_EQ(mails.Count(), 2);
    EXPECT_EQ(mails.Items(1)->subject, QStringLiteral("second"));
    EXPECT_EQ(mails.Items(0)->mailfrom, QString::fromUtf8("交易部"));
    EXPECT_EQ(mails.Items(0)->content, QStringLiteral("line 1\r\nline 2"));
}

TEST(Funds, EmptyAnswerGivesAnEmptyListAndKindsHaveNames)
{
    TCustFunds funds;
    funds.Add();
    // Reading an empty answer with the first flag true clears the item added above and leaves an
    // empty list.
    ASSERT_TRUE(funds.ReadFromBuf(nullptr, 0, true, false));
    EXPECT_EQ(funds.Count(), 0);

    // There are eight kind codes and eight names, and they are looked up in parallel. An unknown
    // code such as "XX" comes back unchanged as its own name.
    ASSERT_EQ(FundKindCodes().size(), 8);
    ASSERT_EQ(FundKindNames().size(), 8);
    EXPECT_EQ(FundKindName(QStringLiteral("DP")), QString::fromUtf8("存款"));
    EXPECT_EQ(FundKindName(QStringLiteral("DV")), QString::fromUtf8("红利"));
    EXPECT_EQ(FundKindName(QStringLiteral("XX")), QStringLiteral("XX"));
    // Every kind has its total in the fund summary.
    TCustFundSummItem summ;
    for (const QString &code : FundKindCodes())
        EXPECT_NE(summ.Fields().Find(("Amount_" + code).toLatin1()), nullptr) << code.toStdString();
}
