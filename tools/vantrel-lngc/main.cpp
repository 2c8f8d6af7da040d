// Build-time tool: turns a UTF-8 language-text source into a .lng language file.
//   vantrel-lngc SOURCE.txt OUTPUT.lng
#include "foundation/SYSResources.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

// Parses the language source into a resource table and writes it to the output path. It exits with
// 2 on wrong arguments and 1 when reading, parsing or saving fails.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: vantrel-lngc SOURCE.txt OUTPUT.lng\n");
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "vantrel-lngc: cannot read %s\n", argv[1]);
        return 1;
    }
    TSYSResources table;
    // The table is emptied first, so the output holds only entries from this source.
    table.Clear();
    QString error;
    if (!ParseLanguageSource(source.readAll(), table, &error)) {
        std::fprintf(stderr, "%s:%s\n", argv[1], qPrintable(error));
        return 1;
    }
    // The output path reaches SaveToFile through FileName, so it must be set before the call.
    table.FileName = QString::fromLocal8Bit(argv[2]);
    return table.SaveToFile() ? 0 : 1;
}
