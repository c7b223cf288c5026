// The keys the menu bar shows beside its items (Windows builds, run under
// Wine, reading the program's own menu resource): each key named there does
// that item's command in the map window, so no key is shown for two items.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MapWindow.h"

namespace {

struct Item {
  int id;
  std::string text;
};

void collect(HMENU menu, std::vector<Item> *items)
{
  int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; i++) {
    HMENU sub = GetSubMenu(menu, i);
    if (sub) {
      collect(sub, items);
      continue;
    }
    char text[200] = "";
    GetMenuStringA(menu, (UINT)i, text, sizeof text, MF_BYPOSITION);
    items->push_back(Item{(int)GetMenuItemID(menu, i), text});
  }
}

std::string trim(const std::string &s)
{
  size_t from = s.find_first_not_of(' '), to = s.find_last_not_of(' ');
  return from == std::string::npos ? "" : s.substr(from, to - from + 1);
}

TEST(MenuKeys, EveryKeyShownDoesItsItem)
{
  HMENU bar = LoadMenuA(GetModuleHandleA(NULL), "menumain");
  ASSERT_NE((HMENU)NULL, bar);
  std::vector<Item> items;
  collect(bar, &items);
  DestroyMenu(bar);
  int checked = 0;
  for (const Item &item : items) {
    size_t tab = item.text.find('\t');
    if (tab == std::string::npos) continue;
    // "t, +, -": the first key is the item's; the others are told apart below.
    std::string label = trim(item.text.substr(tab + 1));
    label = trim(label.substr(0, label.find(',')));
    SCOPED_TRACE(item.text);
    if (label == "F1") {
      EXPECT_EQ(MWC_HELP, item.id);  // the help key, not a character
      continue;
    }
    int ch = 0, control = 0;
    if (label == "Space") {
      ch = ' ';
    } else if (label == "Esc") {
      ch = 27;
    } else if (label.size() == 6 && label.compare(0, 5, "Ctrl-") == 0) {
      ch = label[5] & 0x1F;
      control = 1;
    } else {
      ASSERT_EQ(1u, label.size()) << "an unknown key label '" << label << "'";
      ch = (unsigned char)label[0];
    }
    MapWindowKey key = getMapWindowKey(ch, 0, control, 0);
    if (ch == 27) {
      // Escape switches full screen on and off: both window-state items show it.
      EXPECT_EQ(MWK_FULL_SCREEN, key.action);
      EXPECT_TRUE(item.id == 901 || item.id == 904) << item.id;
    } else {
      EXPECT_TRUE(key.action == MWK_POST || key.action == MWK_SEND) << label;
      EXPECT_EQ(item.id, key.command) << "the key " << label;
    }
    checked++;
  }
  EXPECT_GT(checked, 0);
  EXPECT_EQ(MWK_OPACITY_UP, getMapWindowKey('+', 0, 0, 0).action);
  EXPECT_EQ(MWK_OPACITY_DOWN, getMapWindowKey('-', 0, 0, 0).action);
}

}  // namespace
#endif
