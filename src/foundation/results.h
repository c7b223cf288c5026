// Result codes that every module returning an int status shares: 0 for
// success, and the failures any kind of operation can meet. A module's own
// enum names its further codes beside these (and may give these its own
// names, defined as these values).
#pragma once

enum {
  RESULT_OK = 0,
  RESULT_BAD_ARGUMENT = -2,  // a NULL or out-of-range argument
  RESULT_NO_MEMORY = -3,     // the allocator refused
  RESULT_NO_FILE = -12,      // the file or its folder does not exist
  RESULT_CANNOT_OPEN = -13,  // the file exists but cannot be opened or created
  RESULT_READ_FAILED = -14,
  RESULT_WRITE_FAILED = -15,
};
