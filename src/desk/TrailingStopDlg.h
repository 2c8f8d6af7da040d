#pragma once
// The trailing stop of one position: a distance in pips at which its stop follows the
// market, or off. The distance is checked by the trailing stops themselves (never below
// the product's minimum stop distance); a refused one is said in the dialog, which stays
// open. The dialog says plainly that trailing works only while the desk runs and is
// logged in.
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TAppDM;
class TTradingTools;

class TTrailingStopDlg : public QDialog
{
    Q_OBJECT
public:
    TTrailingStopDlg(QWidget *parent, TTradingTools &tools, TAppDM &dm, const QString &billId);

    // Runs the dialog for a position (modal). Returns what was done, for the status line
    // ("#B: trailing stop set at 20 pips."), or an empty text when cancelled or the bill
    // is not an open position.
    static QString Ask(QWidget *parent, TTradingTools &tools, TAppDM &dm, const QString &billId);

    // Applies the choice (the OK button): sets or clears the trail. False, with the reason
    // shown in the dialog, when the trail was refused.
    bool Apply();
    QString Outcome() const { return m_outcome; }

    QSpinBox *Pips() const { return m_pips; }
    QRadioButton *OnChoice() const { return m_on; }
    QRadioButton *OffChoice() const { return m_off; }
    QLabel *Current() const { return m_current; }
    QLabel *Message() const { return m_message; }
    QPushButton *OkButton() const { return m_ok; }

private:
    void showCurrent();

    TTradingTools &m_tools;
    TAppDM &m_dm;
    QString m_billId;
    QString m_outcome;
    QLabel *m_position = nullptr, *m_current = nullptr, *m_minimum = nullptr, *m_message = nullptr;
    QRadioButton *m_on = nullptr, *m_off = nullptr;
    QSpinBox *m_pips = nullptr;
    QPushButton *m_ok = nullptr;
};
