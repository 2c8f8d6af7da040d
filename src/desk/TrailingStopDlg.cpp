/*
 * Builds a dialog for one open bill that turns its trailing stop on at a pip distance, or off,
 * through the trailing stops of TTradingTools. The constructor reads the bill and its product from
 * TAppDM to fill the position line, the spin box and the minimum hint. showCurrent() writes the
 * current trail and stop, and runs again after each change. OK runs Apply(), which closes the
 * dialog only when the trail was set or cleared; otherwise the refusal stays in the red message
 * line. Ask() wraps all of this and returns the outcome text.
 */
#include "TrailingStopDlg.h"

#include "DeskTexts.h"
#include "app/AppDM.h"
#include "app/TradingTools.h"
#include "dialogs/BaseDlgEx.h"
#include "foundation/ToolsUtils.h"
#include "grids/GridFormat.h"
#include "trading/TrailingStops.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

TTrailingStopDlg::TTrailingStopDlg(QWidget *parent, TTradingTools &tools, TAppDM &dm, const QString &billId)
    : QDialog(parent)
    , m_tools(tools)
    , m_dm(dm)
    , m_billId(billId)
{
    setObjectName(QStringLiteral("TTrailingStopDlg"));
    setWindowTitle(FillPlaceholders(DeskText(dm, "TrailTitle"), {billId}));
    auto *root = new QVBoxLayout(this);
    root->setSpacing(8);

    // A bill or product that cannot be found leaves the position line empty, but the rest of the
    // dialog is still built.
    const TCustBillItem *bill = dm.OpenBills.FindBill(billId);
    const TProductItem *p = bill ? dm.Products.FindProduct(bill->Symbol) : nullptr;
    m_position = new QLabel(this);
    m_position->setObjectName(QStringLiteral("lblPosition"));
    if (bill && p) {
        const QString side = SideText(dm, bill->itype != 0);
        m_position->setText(FillPlaceholders(DeskText(dm, "TrailPosition"),
                                             {side, FormatAmount(2, false, QString(), OpenLotsOf(*bill, *p)), p->sName,
                                              FormatPrice(p->Digit, false, QString(), bill->OpenPrice)}));
    }
    QFont bold = m_position->font();
    bold.setBold(true);
    m_position->setFont(bold);
    root->addWidget(m_position);
    m_current = new QLabel(this);
    m_current->setObjectName(QStringLiteral("lblCurrent"));
    root->addWidget(m_current);

    auto *grid = new QGridLayout;
    m_on = new QRadioButton(DeskText(dm, "TrailOn"), this);
    m_on->setObjectName(QStringLiteral("rbTrailOn"));
    m_pips = new QSpinBox(this);
    m_pips->setObjectName(QStringLiteral("spnTrailPips"));
    // Smaller distances are typed as well: the trailing stops refuse them and say why.
    m_pips->setRange(1, 100000);
    // The product's stop distance, raised to at least 1; without a product the minimum is 1.
    const int minimum = p ? std::max(p->StopPips, 1) : 1;
    const int current = tools.Trails().TrailPips(billId);
    // An existing trail's distance is the starting value; otherwise the minimum is.
    m_pips->setValue(current > 0 ? current : minimum);
    m_minimum = new QLabel(FillPlaceholders(DeskText(dm, "TrailMinimum"), {QString::number(minimum)}), this);
    m_minimum->setObjectName(QStringLiteral("lblMinimum"));
    m_off = new QRadioButton(DeskText(dm, "TrailOff"), this);
    m_off->setObjectName(QStringLiteral("rbTrailOff"));
    m_minimum->setStyleSheet(QStringLiteral("color:#555;"));
    grid->addWidget(m_on, 0, 0);
    grid->addWidget(m_pips, 0, 1);
    grid->addWidget(m_minimum, 1, 1, 1, 2);
    grid->addWidget(m_off, 2, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    root->addLayout(grid);
    // Checked before the toggled connection exists, so the spin box starts enabled. Both choices
    // share this parent and so exclude each other.
    m_on->setChecked(true);
    connect(m_on, &QRadioButton::toggled, m_pips, &QWidget::setEnabled);
    // The lambda reads m_message only when the value changes, after the constructor has created
    // it, so editing the distance wipes an old refusal.
    connect(m_pips, &QSpinBox::valueChanged, this, [this] { m_message->clear(); });

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color:#d00000;"));
    root->addWidget(m_message);

    auto *note = new QLabel(DeskText(dm, "TrailOnlyRunning"), this);
    note->setObjectName(QStringLiteral("lblOnlyRunning"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("background:#fff6d8;border:1px solid #e0c870;padding:6px;"));
    root->addWidget(note);

    auto *buttons = new QHBoxLayout;
    m_ok = new QPushButton(dm.Resources.GetText(QString(), QStringLiteral("BtnOK"), QStringLiteral("确定")), this);
    m_ok->setObjectName(QStringLiteral("btnOk"));
    m_ok->setDefault(true);
    auto *cancel = new QPushButton(DeskText(dm, "BtnCancelText"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    // A refused trail leaves the dialog open for another distance.
    connect(m_ok, &QPushButton::clicked, this, [this] {
        if (Apply())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    showCurrent();
    setMinimumWidth(440);
}

void TTrailingStopDlg::showCurrent()
{
    const TCustBillItem *bill = m_dm.OpenBills.FindBill(m_billId);
    const TProductItem *p = bill ? m_dm.Products.FindProduct(bill->Symbol) : nullptr;
    // A stop of 0 or less counts as no stop.
    const QString stop = bill && p && bill->Stop > 0 ? FormatPrice(p->Digit, false, QString(), bill->Stop)
                                                     : DeskText(m_dm, "TrailNoStop");
    const int pips = m_tools.Trails().TrailPips(m_billId);
    // A trail distance of 0 or less means no trail is set.
    m_current->setText(pips > 0 ? FillPlaceholders(DeskText(m_dm, "TrailCurrent"), {QString::number(pips), stop})
                                : FillPlaceholders(DeskText(m_dm, "TrailNone"), {stop}));
}

bool TTrailingStopDlg::Apply()
{
    m_message->clear();
    // Clearing is not checked for success, so the off choice always lets the dialog close.
    if (m_off->isChecked()) {
        m_tools.Trails().ClearTrail(m_billId);
        m_outcome = FillPlaceholders(DeskText(m_dm, "TrailCleared"), {m_billId});
        showCurrent();
        return true;
    }
    QString msg;
    if (!m_tools.Trails().SetTrail(m_billId, m_pips->value(), msg)) {
        // The trailing stops' reason; the distance below the minimum in the desk's language.
        const TCustBillItem *bill = m_dm.OpenBills.FindBill(m_billId);
        const TProductItem *p = bill ? m_dm.Products.FindProduct(bill->Symbol) : nullptr;
        // Only a distance below the minimum gets the desk's own text, which gives the minimum both
        // in pips and as a price distance. For example, 15 pips at a unit of 0.0001 shows 0.0015,
        // formatted to the product's digits. Other refusals keep the trailing stops' own message.
        if (p && m_pips->value() < std::max(p->StopPips, 1)) {
            const int minimum = std::max(p->StopPips, 1);
            msg = FillPlaceholders(DeskText(m_dm, "TrailTooSmall"),
                                   {p->sName, QString::number(minimum), FormatPrice(p->Digit, false, QString(), minimum * p->dUnit)});
        }
        m_message->setText(msg);
        // The window grows to fit a wrapped message, and the distance is selected so that typing
        // replaces it.
        adjustSize();
        m_pips->setFocus();
        m_pips->selectAll();
        return false;
    }
    m_outcome = FillPlaceholders(DeskText(m_dm, "TrailSet"), {m_billId, QString::number(m_pips->value())});
    showCurrent();
    return true;
}

QString TTrailingStopDlg::Ask(QWidget *parent, TTradingTools &tools, TAppDM &dm, const QString &billId)
{
    // An unknown bill returns empty before any dialog is built.
    if (!dm.OpenBills.FindBill(billId))
        return QString();
    TTrailingStopDlg dialog(parent, tools, dm, billId);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.Outcome();
}
