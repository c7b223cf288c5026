// The native build has no command line of its own to hand over.
#include "app/handover.h"
#include "foundation/String.h"

String *getHandoverCommandLine(void)
{
  return makeStringc("");
}
