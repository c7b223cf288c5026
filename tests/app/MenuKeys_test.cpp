// The keys the menus show beside their items, read from the program's own
// menu resources: each key named there does that item's command in the map
// window, so no key is shown for two items, and a pop-up item that acts where
// the menu was opened shows no key that acts at the centre.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MapWindow.h"
#include "menutest.h"

namespace {

using menutest::Item;

TEST(MenuKeys, EveryKeyShownDoesItsItem)
{
  std::string rc = menutest::readResource();
  std::vector<Item> items;
  for (const char *menu : {"menumain", "menuback", "menutest"}) {
    std::vector<Item> some = menutest::readMenu(rc, menu);
    ASSERT_FALSE(some.empty()) << menu;
    items.insert(items.end(), some.begin(), some.end());
  }
  int checked = 0;
  for (const Item &item : items) {
    std::string label = menutest::shownKey(item);
    if (label.empty()) continue;
    // "t, +, -": the first key is the item's; the others are told apart below.
    label = menutest::trim(label.substr(0, label.find(',')));
    SCOPED_TRACE(item.text);
    if (label == "F1") {
      EXPECT_EQ(MWC_HELP, item.id);  // the help key, not a character
      continue;
    }
    menutest::KeyPress press;
    ASSERT_TRUE(menutest::readKeyLabel(label, &press)) << "an unknown key label '" << label << "'";
    MapWindowKey key = getMapWindowKey(press.ch, press.last, press.control, 0);
    if (press.ch == 27) {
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
