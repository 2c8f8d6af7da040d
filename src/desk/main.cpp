// vantrel: the trading desk.
#include "desk/Program.h"
#include "platform/Version.h"

int main(int argc, char **argv)
{
    return VantrelMain(argc, argv, vantrel::VersionText());
}
