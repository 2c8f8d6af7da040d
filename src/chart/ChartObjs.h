#pragma once
// TfrmChartObjs ("对象列表"): lists the indicators of a chart's template with check
// boxes; confirming removes the names whose box was cleared.
#include <QDialog>
#include <QStringList>

class QTreeWidget;
class QLabel;
class TSYSResources;

namespace vantrel::formula {
class TIndicators;
}

namespace vantrel::chart {

class TFlatGP;

class TfrmChartObjs : public QDialog {
    Q_OBJECT
public:
    explicit TfrmChartObjs(QWidget *owner = nullptr);

    // One row per template name: the name, the indicator's title from the store (empty
    // when the store does not know it) and the category "指标"; every row ticked.
    void Fill(const QStringList &names, const formula::TIndicators *store);
    // Deletes, last row first, every name whose box is not ticked; true when any went.
    bool ApplyTo(QStringList &names) const;

    // Captions, column headers and the category text in the language of the texts.
    void Translate(TSYSResources &texts);

    // Shows the dialog modally on a template; true when names were removed.
    static bool Edit(QWidget *owner, QStringList &names, const formula::TIndicators *store,
                     TSYSResources *texts = nullptr);

    QTreeWidget *Items() const { return m_items; }
    TFlatGP *OkButton() const { return m_ok; }
    TFlatGP *CancelButton() const { return m_cancel; }

private:
    QTreeWidget *m_items;
    QLabel *m_hint;
    TFlatGP *m_ok, *m_cancel;
    QString m_kind = QStringLiteral("指标");
};

} // namespace vantrel::chart
