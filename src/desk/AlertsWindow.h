#pragma once
// The price alerts of the account: a small window listing the active and the fired
// alerts (product, bid or ask, above or below, level at the product's digits, note, and
// when and at what price it fired), with a row to add one (the level prefilled with the
// current price), and buttons to remove the chosen alert or every fired one. It follows
// the alerts as they change, fire included.
#include <QWidget>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TAppDM;
class TPriceAlerts;

class TAlertsWindow : public QWidget
{
    Q_OBJECT
public:
    enum TColumn { ColSymbol, ColPrice, ColDirection, ColLevel, ColNote, ColState, ColFiredAt, ColFiredPrice, ColCount };

    TAlertsWindow(TAppDM &dm, TPriceAlerts &alerts, QWidget *parent = nullptr);

    // Chooses the product of the add row (and prefills its level).
    void ChooseSymbol(const QString &symbol);
    // Sets an alert from the add row; false, with the reason shown, when refused.
    bool AddAlert();
    // Removes the alert of the chosen row.
    bool RemoveChosen();
    void RemoveFired();
    // Refills the list from the alerts.
    void Rebuild();
    // The alert id a row shows (0: none).
    int AlertOfRow(int row) const;

    QTableWidget *Table() const { return m_table; }
    QComboBox *SymbolBox() const { return m_symbol; }
    QComboBox *PriceBox() const { return m_price; }
    QComboBox *DirectionBox() const { return m_direction; }
    QDoubleSpinBox *LevelEdit() const { return m_level; }
    QLineEdit *NoteEdit() const { return m_note; }
    QLabel *Message() const { return m_message; }

private:
    void fillSymbols();
    void prefillLevel();
    void showMessage(const QString &text, bool bad);

    TAppDM &m_dm;
    TPriceAlerts &m_alerts;
    QTableWidget *m_table = nullptr;
    QComboBox *m_symbol = nullptr, *m_price = nullptr, *m_direction = nullptr;
    QDoubleSpinBox *m_level = nullptr;
    QLineEdit *m_note = nullptr;
    QPushButton *m_add = nullptr, *m_remove = nullptr, *m_removeFired = nullptr;
    QLabel *m_message = nullptr;
};
