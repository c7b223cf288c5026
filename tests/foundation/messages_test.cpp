/*
 * Checks getMessageName, which turns a 32-bit window message number into text: a table name for
 * standard numbers, or a numbered label for the user, application, string and reserved ranges. The
 * nameOf helper wraps every call with buffer-bound checks, and the two tests compare exact names
 * at range edges and count the table's names up to 1024.
 */
#include "foundation/messages.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

std::string nameOf(uint32_t message)
{
  // The buffer runs eight bytes past MESSAGE_NAME_SIZE and is filled with 'Z', so any write beyond
  // the limit shows as a changed byte.
  char buffer[MESSAGE_NAME_SIZE + 8];
  memset(buffer, 'Z', sizeof buffer);
  char *got = getMessageName(message, buffer);
  EXPECT_EQ(got, buffer);
  // Nothing may be written past the documented buffer size.
  for (size_t i = MESSAGE_NAME_SIZE; i < sizeof buffer; i++) EXPECT_EQ(buffer[i], 'Z') << message;
  EXPECT_LT(strlen(buffer), (size_t)MESSAGE_NAME_SIZE);
  return buffer;
}

struct NameCase {
  uint32_t message;
  const char *name;
};

TEST(MessageNames, NamesAndRanges)
{
  const NameCase cases[] = {
      {0x0000, "WM_NULL"},
      {0x0111, "WM_COMMAND"},
      {0x001A, "WM_WINSETTINGCHANGE"},
      {0x0109, "WM_UNICHAR/KEYLAST"},
      {0x020C, "WM_XBUTTONDUP"},
      {0x024A, "WM_POINTERACTIVATE"},
      {0x004D, "WM_KEYF1"},
      {0x0095, "WM_UAHNCPAINTMENUPOPUP"},
      {0x038F, "WM_PENWINLAST"},
      {0x0004, "?? Unknown message 0x00000004 (4)"},
      {0x03FF, "?? Unknown message 0x000003ff (1023)"},
      {0x0400, "WM_USER"},
      {0x0401, "WM_USER message 0401"},
      {0x7FFF, "WM_USER message 7fff"},
      {0x8000, "WM_APP message 8000"},
      {0x8001, "WM_APP message 8001"},
      {0xBFFF, "WM_APP message bfff"},
      {0xC000, "String message c000"},
      {0xC123, "String message c123"},
      {0xFFFF, "String message ffff"},
      {0x10000, "Reserved system message 00010000"},
      {0x80000000u, "Reserved system message 80000000"},
      {0x80000111u, "Reserved system message 80000111"},  // never reads the table
      {0xFFFFFFFFu, "Reserved system message ffffffff"},
  };
  for (const NameCase &c : cases) EXPECT_EQ(nameOf(c.message), c.name) << std::hex << c.message;
}

TEST(MessageNames, TableHoldsEveryStandardNameOnce)
{
  int named = 0;
  for (uint32_t m = 0; m <= 1024; m++) {
    std::string name = nameOf(m);
    if (name.compare(0, 3, "WM_") == 0) named++;
    else EXPECT_EQ(name.compare(0, 19, "?? Unknown message "), 0) << name;
  }
  // Of the 1025 numbers checked, exactly 247 are expected to carry a WM_ name; a missing or
  // doubled table entry changes that count.
  EXPECT_EQ(named, 247);
}

}  // namespace
