// vantrel: the trading desk.
#include "desk/Program.h"

int main(int argc, char **argv)
{
    return VantrelMain(argc, argv);
}
