#include "platform/CodeSignature.h"

// Linux executables carry no embedded signature that the system verifies for the program itself
// (packages are signed, files are not), so there is nothing to check here.
bool VerifyOwnCodeSignature()
{
    return true;
}
