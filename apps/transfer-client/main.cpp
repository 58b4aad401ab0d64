/*
 * Passes the process arguments on and returns the result as exit status.
 */
#include "apps/transfer-client/program.h"

int main(int argc, char** argv)
{
    return Veltrane::Applications::DornavellCopy::RunDornavellCopy(argc, argv);
}
