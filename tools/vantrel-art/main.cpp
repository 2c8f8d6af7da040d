// vantrel-art DIR [SIZE...]: writes the desk's own icon, login picture, warning and alert sounds
// (qrv.ico, login.png, fengxian.wav, alert.wav) into DIR, where the program finds them beside itself;
// with sizes, also the icon as vantrel-SIZE.png for each (the desktop's icon theme).
#include "desk/DeskArt.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: vantrel-art DIR [SIZE...]\n");
        return 2;
    }
    // Drawing text needs the fonts of a GUI application, never a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString error;
    if (!DeskArt::WriteFiles(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "vantrel-art: cannot write %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = QString::fromLatin1(argv[i]).toInt();
        const QString file = QStringLiteral("%1/vantrel-%2.png").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (size < 16 || size > 1024 || !DeskArt::AppIcon(size).save(file, "PNG")) {
            std::fprintf(stderr, "vantrel-art: cannot write the %s icon\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
