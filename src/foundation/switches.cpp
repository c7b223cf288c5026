/*
 * Storage for the process-wide switches, each zero until something sets it.
 */
#include "foundation/switches.h"

unsigned char isVista;
unsigned char diag;
unsigned char diagMsg;
unsigned char logMsg;
unsigned char logExtra;
unsigned char testMode;
