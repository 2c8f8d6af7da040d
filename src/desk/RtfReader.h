#pragma once
// A small reader of Rich Text Format for the texts the desk shows (the market-entry
// agreement): paragraphs and line breaks, bold, italic and underline, font sizes,
// paragraph alignment, Unicode characters (\uN with its fallback skipped) and bytes
// (\'hh) of the document's code page (936 unless \ansicpg says 1252). Font, colour and
// style tables, pictures and every other destination are skipped; unknown control words
// are ignored. It never interprets anything as markup beyond that.
#include <QByteArray>
#include <QString>

class QTextDocument;

// Replaces the document's content with the text of an RTF file's bytes. False (error
// says why, the document is left as it was) when the bytes do not start as RTF.
bool ReadRtf(const QByteArray &rtf, QTextDocument &document, QString *error = nullptr);
