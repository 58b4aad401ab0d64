/*
 * Hands the arguments to RosterfeedMain, whose result becomes the exit code.
 */
#include "apps/account-import/rosterfeed_main.h"

int main(int argc, char** argv)
{
    return Veltrane::Applications::Rosterfeed::RosterfeedMain(argc, argv);
}
