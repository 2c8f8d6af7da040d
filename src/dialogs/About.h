#pragma once
// The about dialog: the operator's picture, the product name, the operator's short name,
// the version line and the operator's statement (a small markup: fonts, paragraphs, line
// breaks), filled from the distribution record.
#include <QDialog>

class QLabel;
class TSafeTextBrowser;
class TSoftDistribution;
class TSYSResources;

class TfrmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *parent = nullptr);

    // Fills the dialog from the distribution record and shows it modally.
    void ShowAbout(const TSoftDistribution &distribution);
    // Fills the dialog without showing it.
    void Fill(const TSoftDistribution &distribution);
    // Translates the dialog's captions (group "TfrmAbout").
    void Translate(TSYSResources &texts);

    // "Version: %d.%d%d Build %d" of a version text "major.minor.release.build"; empty
    // when the text is not four numbers.
    static QString VersionLine(const QString &fileVersion);
    // The statement with every "<CompShortName>" (any letter case) replaced by the short
    // name, which is escaped: it is text, not markup.
    static QString StatementHtml(const QString &statement, const QString &compShortName);

    QLabel *Picture() const { return m_picture; }
    QLabel *ProductName() const { return m_product; }
    QLabel *CompanyName() const { return m_company; }
    QLabel *Version() const { return m_version; }
    TSafeTextBrowser *Statement() const { return m_statement; }

private:
    QLabel *m_picture = nullptr;
    QLabel *m_product = nullptr;
    QLabel *m_company = nullptr;
    QLabel *m_version = nullptr;
    TSafeTextBrowser *m_statement = nullptr;
};
