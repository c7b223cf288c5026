// The keys the menus show beside their items, read from the program's own
// menu resources: each key named there does that item's command in the map
// window, so no key is shown for two items, and a pop-up item that acts where
// the menu was opened shows no key that acts at the centre.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/MapWindow.h"
#include "support/testsupport.h"

namespace {

struct Item {
  int id;
  std::string text;  // as written in the resource: "\t" is two characters
};

std::string trim(const std::string &s)
{
  size_t from = s.find_first_not_of(" \t\r"), to = s.find_last_not_of(" \t\r");
  return from == std::string::npos ? "" : s.substr(from, to - from + 1);
}

// The items of the named menu: MENUITEM "text", id lines between its first
// BEGIN and the END that closes it.
std::vector<Item> readMenu(const std::string &rc, const std::string &name)
{
  std::vector<Item> items;
  std::istringstream in(rc);
  std::string line;
  bool inside = false;
  int depth = 0;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (!inside) {
      inside = t == name + " MENU";
      continue;
    }
    if (t == "BEGIN") depth++;
    if (t == "END" && --depth == 0) break;
    if (t.compare(0, 10, "MENUITEM \"") != 0) continue;
    // The text ends at the quote before ", id"; a doubled quote is one.
    size_t end = t.rfind("\",");
    if (end == std::string::npos) continue;
    items.push_back(Item{std::stoi(t.substr(end + 2)), t.substr(10, end - 10)});
  }
  return items;
}

TEST(MenuKeys, EveryKeyShownDoesItsItem)
{
  std::string rc = orbtest::readFile(orbtest::nativePath(std::string(ORB_SOURCE_DIR) + "/src/resources/orbelund.rc"));
  std::vector<Item> items;
  for (const char *menu : {"menumain", "menuback", "menutest"}) {
    std::vector<Item> some = readMenu(rc, menu);
    ASSERT_FALSE(some.empty()) << menu;
    items.insert(items.end(), some.begin(), some.end());
  }
  int checked = 0;
  for (const Item &item : items) {
    size_t tab = item.text.find("\\t");
    if (tab == std::string::npos) continue;
    // "t, +, -": the first key is the item's; the others are told apart below.
    std::string label = trim(item.text.substr(tab + 2));
    label = trim(label.substr(0, label.find(',')));
    SCOPED_TRACE(item.text);
    if (label == "F1") {
      EXPECT_EQ(MWC_HELP, item.id);  // the help key, not a character
      continue;
    }
    int ch = 0, control = 0, last = 0;
    if (label == "[]") {
      // Two keys in turn: "]" right after "[".
      ch = ']';
      last = '[';
    } else if (label == "Space") {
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
    MapWindowKey key = getMapWindowKey(ch, last, control, 0);
    if (ch == 27) {
      // Escape switches full screen on and off; a window starts out of full
      // screen, so the resources show it beside Full Screen alone (the menu
      // state moves it as the window's state changes).
      EXPECT_EQ(MWK_FULL_SCREEN, key.action);
      EXPECT_EQ(901, item.id);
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
