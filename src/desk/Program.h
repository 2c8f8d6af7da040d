#pragma once
// The program entry: the start switches, the application object, the controller, the
// login dialog and the main window; and the screenshot mode that logs in by itself,
// waits until the desk is current and saves it as a picture.
#include <QSize>
#include <QString>
#include <QStringList>

// True when one of the arguments is the switch: its first character is '-', '/' or '\'
// and the rest equals name, ignoring case.
bool HasSwitch(const QStringList &args, const QString &name);

// The options of a start.
struct TDeskOptions
{
    bool debug = false;   // DEBUG: server addresses from CntConfig.ini
    bool allowed = false; // DEBUG or QRVUM: the program may start at all
    QString user;         // --user ID: the account filled in
    QString passwordFile; // --password-file FILE: its first line is the password
    QString distributionFile; // --dst FILE: the distribution file (default: the operator's)
    bool live = false;    // --live: the live account type
    QString screenshot;   // --screenshot PNG: log in, save the desk, exit
    QSize size{1600, 960}; // --size WxH: the desk's size for the screenshot
    int timeoutSeconds = 60; // --timeout S: how long the screenshot mode waits
    bool timing = false;  // --timing: the screenshot mode prints "ready" when the desk
                          // has painted its first quotes (start-up measurement)
    QString error;        // a malformed option (the program then exits with status 2)
};
TDeskOptions ParseDeskOptions(const QStringList &args);

// Reads the password from the first line of a file (or a pipe); false with error.
bool ReadPasswordFile(const QString &file, QString &password, QString &error);

// The text of --help.
QString DeskHelpText();

// Runs the program of this version (major.minor.patch.build); the exit status.
int VantrelMain(int argc, char **argv, const char *version);
