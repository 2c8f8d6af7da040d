#pragma once
// The table of user-visible texts for the current language: a built-in Simplified
// Chinese table, replaced by a language file (.lng) when one is loaded. Keys are
// compared ignoring letter case; lookups of unknown keys add them, so that in developer
// mode the saved file lists every text the program asked for.
#include "Records.h"

#include <QHash>

class QObject;

class TResItem : public TCollectionItemEx
{
    VANTREL_RECORD(TResItem, TCollectionItemEx)
public:
    QString ClassId;
    QString ResID;
    QString Resource;
};

class TSYSResources : public TCollectionOf<TResItem, TCollectionEx>
{
public:
    TSYSResources();
    const char *ClassName() const override { return "TSYSResources"; }

    QString GetText(const QString &group, const QString &key, const QString &defaultText);
    QString GetMessageText(const QString &group, int id, const QString &defaultText);
    void SetText(const QString &group, const QString &key, bool overwrite, const QString &text);
    void SetMessageText(const QString &group, int id, bool overwrite, const QString &text);

    // Empties the table, loads FileName if it exists, adds the missing built-ins, sorts.
    // A file larger than kMaxFileBytes is not read (LoadError says why); the built-in
    // texts stand then.
    bool LoadFromFile() override;
    bool LoadFromStream(QIODevice &stream) override;
    bool ReadFromBuf(const char *buf, int len, bool clearFirst, bool insertAtFront) override;
    // The ways items leave the table; each makes the lookup index stale.
    void Clear();
    void Delete(int index);
    std::unique_ptr<TCollectionItemEx> Extract(int index);
    QString LoadError() const { return m_loadError; }

    // A real language file holds a few thousand texts in some tens of KiB.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
    bool SaveToFile() override;

    // 1 for a Simplified file, 0 for English, else 2.
    int LanguageIndex() const;

    // The language file of a language name in a directory ("<dir>/<name>.lng").
    static QString LanguageFileName(const QString &dir, const QString &language);

    // Translates a window and the objects it owns by their object names (see the .cpp).
    void TranslateForm(QObject *form, const QString &group = QString());

    // Adds every built-in text whose key is missing.
    void AddBuiltIns();

private:
    // The first text of the group and key, found through an index of the table (rebuilt
    // when items were added behind it or any item left the table), so that a lookup does
    // not walk the table.
    TResItem *find(const QString &group, const QString &key) const;
    void addToIndex(TResItem *item) const;
    static QString indexKey(const QString &group, const QString &key);
    void sortItems();

    mutable QHash<QString, TResItem *> m_index;
    // The keys asked for as they were spelt, found without folding their case again (the
    // desk asks for the same labels at every refresh); rebuilt with the index.
    mutable QHash<std::pair<QString, QString>, TResItem *> m_asked;
    // Items added behind the index are counted; m_indexStale is set when any item left.
    mutable int m_indexedCount = -1;
    mutable bool m_indexStale = true;
    QString m_loadError;
};

// Reads a language-text source (UTF-8; "<group> TAB <key> TAB <text>" per line, "#"
// comments, escapes \t \n \\) into the table, replacing texts of existing keys. False
// with error naming the line when a line does not have three fields.
bool ParseLanguageSource(const QByteArray &utf8, TSYSResources &table, QString *error);
