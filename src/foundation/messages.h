// Names of window messages for the diagnostic lines of the window and dialog
// procedures. Portable: it knows message numbers only.
#pragma once
#include <stdint.h>

// Size of the buffer getMessageName fills: at most 48 characters and a NUL.
enum { MESSAGE_NAME_SIZE = 49 };

// Writes the name of the message number into buffer (MESSAGE_NAME_SIZE bytes):
// the symbolic name of a standard message, or a text that places the number
// in its range. Returns buffer.
char *getMessageName(uint32_t message, char *buffer);
