/*
 * Builds the handover command line from the process's own wide-character command line.
 */
#include <windows.h>

#include "app/handover.h"

String *getHandoverCommandLine(void)
{
  return makeHandoverCommandLine((const uint16_t *)GetCommandLineW());
}
