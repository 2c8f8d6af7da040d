// vantrel-art DIR: writes the desk's own icon, login picture and warning sound (qrv.ico,
// login.png, fengxian.wav) into DIR, where the program finds them beside itself.
#include "desk/DeskArt.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantrel-art DIR\n");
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
    return 0;
}
