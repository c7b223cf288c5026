// The help pages that F1 opens, read from the source tree as the program
// folder gets them: their menu tables hold every item of the program's menus
// with the key the menu shows, the keys they name do those items, the
// positions they show read as they say, they link only among themselves, and
// xmllint finds no fault in them.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/Boxes.h"
#include "app/MapWindow.h"
#include "foundation/String.h"
#include "geodesy/Position.h"
#include "menutest.h"

namespace {

using menutest::Item;

std::string helpFolder()
{
  return std::string(ORB_SOURCE_DIR) + "/src/resources/help/";
}

std::string readHelpFile(const std::string &name)
{
  return orbtest::readFile(orbtest::nativePath(helpFolder() + name));
}

// The value of name="..." in a tag's text, "" when it has none.
std::string attribute(const std::string &tag, const std::string &name)
{
  size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  at += name.size() + 3;
  return tag.substr(at, tag.find('"', at) - at);
}

// A cell's text as a reader sees it: tags left out, the five entities the
// pages use decoded, runs of white space one blank.
std::string cellText(const std::string &html)
{
  std::string raw;
  for (size_t i = 0; i < html.size(); i++) {
    if (html[i] == '<') {
      i = html.find('>', i);
      if (i == std::string::npos) break;
      continue;
    }
    raw += html[i];
  }
  static const std::pair<const char *, const char *> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  std::string text;
  for (size_t i = 0; i < raw.size(); i++) {
    bool decoded = false;
    for (const auto &e : entities) {
      if (raw.compare(i, strlen(e.first), e.first) == 0) {
        text += e.second;
        i += strlen(e.first) - 1;
        decoded = true;
        break;
      }
    }
    if (decoded) continue;
    char c = raw[i] == '\n' || raw[i] == '\t' || raw[i] == '\r' ? ' ' : raw[i];
    if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
    text += c;
  }
  return menutest::trim(text);
}

// A table's rows as the cells of each, by class ("item", "key", ...); the
// tables are written in one fixed form, every cell closed.
struct Table {
  std::string page, menu, kind;  // kind: the table's class
  std::vector<std::map<std::string, std::string>> rows;
};

std::vector<Table> readTables(const std::string &page, const std::string &html)
{
  std::vector<Table> tables;
  for (size_t at = html.find("<table"); at != std::string::npos; at = html.find("<table", at + 1)) {
    std::string tag = html.substr(at, html.find('>', at) - at);
    size_t end = html.find("</table>", at);
    std::string body = html.substr(at, end - at);
    Table table{page, attribute(tag, "data-menu"), attribute(tag, "class"), {}};
    for (size_t r = body.find("<tr"); r != std::string::npos; r = body.find("<tr", r + 1)) {
      std::string row = body.substr(r, body.find("</tr>", r) - r);
      std::map<std::string, std::string> cells;
      for (size_t c = row.find("<td"); c != std::string::npos; c = row.find("<td", c + 1)) {
        size_t open = row.find('>', c);
        std::string cls = attribute(row.substr(c, open - c), "class");
        if (!cls.empty()) cells[cls] = cellText(row.substr(open + 1, row.find("</td>", open) - open - 1));
      }
      if (!cells.empty()) table.rows.push_back(cells);
    }
    tables.push_back(table);
  }
  return tables;
}

// The targets of a page's href and src attributes.
std::vector<std::string> readLinks(const std::string &html)
{
  std::vector<std::string> links;
  for (const char *name : {" href=\"", " src=\""}) {
    for (size_t at = html.find(name); at != std::string::npos; at = html.find(name, at + 1)) {
      size_t from = at + strlen(name);
      links.push_back(html.substr(from, html.find('"', from) - from));
    }
  }
  return links;
}

// Every page reached from index.html, by name, with its text.
std::map<std::string, std::string> readPages()
{
  std::map<std::string, std::string> pages;
  std::vector<std::string> next = {"index.html"};
  while (!next.empty()) {
    std::string name = next.back();
    next.pop_back();
    if (pages.count(name)) continue;
    pages[name] = readHelpFile(name);
    for (const std::string &link : readLinks(pages[name])) {
      std::string file = link.substr(0, link.find('#'));
      if (file.size() > 5 && file.compare(file.size() - 5, 5, ".html") == 0 && file.find_first_of(":/\\") == std::string::npos)
        next.push_back(file);
    }
  }
  return pages;
}

std::vector<Table> readAllTables(const std::map<std::string, std::string> &pages)
{
  std::vector<Table> all;
  for (const auto &page : pages) {
    std::vector<Table> some = readTables(page.first, page.second);
    all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}

// "text [key]" lines, one an item, for a readable difference.
std::string listItems(const std::vector<std::pair<std::string, std::string>> &items)
{
  std::string out;
  for (const auto &i : items) out += i.first + (i.second.empty() ? "" : " [" + i.second + "]") + "\n";
  return out;
}

// Each menu of the menu bar and each pop-up menu a user meets has a table of
// its own in the pages, which lists its items in their order with the key
// the menu shows beside each: an item added, renamed, moved or given another
// key in the menus shows here until the pages follow.
TEST(HelpPages, MenuTablesHoldTheMenusItemsAndKeys)
{
  std::string rc = menutest::readResource();
  std::map<std::string, std::vector<Item>> menus;  // by table name: "menumain/File", "menuback"
  for (const char *name : {"menumain", "menuback", "menuarea", "menuimage", "menuroute", "menuscale", "menutrack",
                           "menuwaypt"}) {
    std::vector<Item> items = menutest::readMenu(rc, name);
    ASSERT_FALSE(items.empty()) << name;
    for (const Item &item : items)
      menus[std::string(name) == "menumain" ? std::string(name) + "/" + item.popup : name].push_back(item);
  }
  ASSERT_EQ(menus.size(), 15u) << "eight menus on the bar and seven pop-up menus";

  std::set<std::string> shown;
  for (const Table &table : readAllTables(readPages())) {
    if (table.menu.empty()) continue;
    SCOPED_TRACE(table.page + ": " + table.menu);
    EXPECT_TRUE(shown.insert(table.menu).second) << "a second table of the menu";
    std::vector<std::pair<std::string, std::string>> expected, written;
    for (const Item &item : menus[table.menu]) expected.push_back({menutest::shownText(item), menutest::shownKey(item)});
    for (const auto &row : table.rows) {
      auto item = row.find("item"), key = row.find("key");
      EXPECT_NE(item, row.end()) << "a row without its item";
      written.push_back({item == row.end() ? "" : item->second, key == row.end() ? "" : key->second});
    }
    EXPECT_EQ(listItems(expected), listItems(written));
  }
  for (const auto &menu : menus) EXPECT_TRUE(shown.count(menu.first)) << "no table of " << menu.first;
}

// The key table of the map window: a key named beside a menu item does that
// item's command, and a key named alone is one the window acts on.
TEST(HelpPages, KeysNamedDoTheirItems)
{
  std::string rc = menutest::readResource();
  std::vector<Item> items = menutest::readMenu(rc, "menumain"), back = menutest::readMenu(rc, "menuback");
  items.insert(items.end(), back.begin(), back.end());
  int rows = 0;
  for (const Table &table : readAllTables(readPages())) {
    if (table.kind != "keys") continue;
    for (const auto &row : table.rows) {
      std::string label = row.count("key") ? row.at("key") : "", name = row.count("item") ? row.at("item") : "";
      SCOPED_TRACE(table.page + ": " + label + " " + name);
      ASSERT_FALSE(label.empty()) << "a row without its key";
      rows++;
      if (name.empty()) {
        static const std::map<std::string, int> arrows = {
            {"Left", MW_VK_LEFT}, {"Up", MW_VK_UP}, {"Right", MW_VK_RIGHT}, {"Down", MW_VK_DOWN}};
        int dx, dy;
        if (arrows.count(label)) {
          EXPECT_EQ(getMapWindowArrowStep(arrows.at(label), &dx, &dy), 1);
          continue;
        }
        menutest::KeyPress press;
        ASSERT_TRUE(menutest::readKeyLabel(label, &press));
        int action = getMapWindowKey(press.ch, press.last, press.control, 0).action;
        EXPECT_TRUE(action != MWK_NONE && action != MWK_UNKNOWN) << "a key the window does nothing with";
        continue;
      }
      int id = 0;
      for (const Item &item : items)
        if (menutest::shownText(item) == name) {
          id = item.id;
          break;
        }
      ASSERT_NE(id, 0) << "no menu item of that text";
      if (label == "F1") {
        EXPECT_EQ(id, MWC_HELP);
        continue;
      }
      menutest::KeyPress press;
      ASSERT_TRUE(menutest::readKeyLabel(label, &press)) << "an unknown key label";
      MapWindowKey key = getMapWindowKey(press.ch, press.last, press.control, 0);
      if (press.ch == 27) {
        EXPECT_EQ(key.action, MWK_FULL_SCREEN);
        EXPECT_EQ(id, 901);
      } else {
        EXPECT_TRUE(key.action == MWK_POST || key.action == MWK_SEND);
        EXPECT_EQ(key.command, id);
      }
    }
  }
  EXPECT_GT(rows, 0) << "no table of keys";
}

// The positions the pages show for the Go-to box read as the pages say, the
// box's own examples among them. The pages write the degree signs in UTF-8;
// the box reads its text in the Windows code page, one byte each.
TEST(HelpPages, PositionsShownReadAsTheySay)
{
  std::set<std::string> texts;
  for (const Table &table : readAllTables(readPages())) {
    if (table.kind != "positions") continue;
    for (const auto &row : table.rows) {
      std::string typed = row.count("text") ? row.at("text") : "", bytes;
      SCOPED_TRACE(table.page + ": " + typed);
      for (size_t i = 0; i < typed.size(); i++) {
        unsigned char c = (unsigned char)typed[i];
        if ((c == 0xC2 || c == 0xC3) && i + 1 < typed.size()) {
          bytes += (char)(((c & 0x03) << 6) | ((unsigned char)typed[++i] & 0x3F));
        } else {
          ASSERT_LT(c, 0x80) << "a character the box cannot take";
          bytes += (char)c;
        }
      }
      texts.insert(typed);
      String *s = makeStringc(bytes.c_str());
      LatLon p = {-999, -999};
      int rc = -1;
      orbtest::captureOutput([&] { rc = LatLonFromString(s, &p); });
      freeString(s);
      ASSERT_EQ(rc, 0);
      EXPECT_NEAR(p.lat, atof(row.at("lat").c_str()), 1e-5);
      EXPECT_NEAR(p.lon, atof(row.at("lon").c_str()), 1e-5);
    }
  }
  EXPECT_GE(texts.size(), 4u);
  for (const char *example : gotoExamples) EXPECT_TRUE(texts.count(example)) << "the box's example " << example;
}

// The pages link only to each other and their stylesheet, by relative name,
// and a link's #part names an id of its page: nothing is fetched from
// anywhere, and no link leads nowhere. They run no scripts.
TEST(HelpPages, LinksStayAmongThePages)
{
  std::map<std::string, std::string> pages = readPages();
  ASSERT_GE(pages.size(), 2u);
  for (const auto &page : pages) {
    SCOPED_TRACE(page.first);
    EXPECT_NE(page.second.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_EQ(page.second.find("<script"), std::string::npos);
    for (const std::string &link : readLinks(page.second)) {
      SCOPED_TRACE(link);
      size_t hash = link.find('#');
      std::string file = link.substr(0, hash), target = file.empty() ? page.first : file;
      EXPECT_EQ(link.find_first_of(":/\\"), std::string::npos) << "not a name beside the page";
      if (link.find_first_of(":/\\") != std::string::npos) continue;
      std::string text = pages.count(target) ? pages.at(target) : readHelpFile(target);
      EXPECT_FALSE(text.empty()) << "no such file beside the page";
      if (hash != std::string::npos) {
        EXPECT_NE(text.find(" id=\"" + link.substr(hash + 1) + "\""), std::string::npos) << "no such id";
      }
    }
  }
  std::string style = readHelpFile("help.css");
  EXPECT_FALSE(style.empty());
  EXPECT_EQ(style.find("url("), std::string::npos);
  EXPECT_EQ(style.find("@import"), std::string::npos);
}

// xmllint, run without a shell, reads each page as HTML without a complaint
// (it still answers 0 when it has one).
TEST(HelpPages, XmllintFindsNoFault)
{
#ifdef _WIN32
  ORB_SKIP() << "the pages are the same files in every build; xmllint reads them in the native build";
#else
  for (const auto &page : readPages()) {
    int status;
    std::string out = orbtest::runProgram({"xmllint", "--html", "--noout", helpFolder() + page.first}, "", &status, true);
    ASSERT_NE(status, -1) << "xmllint (libxml2-utils) could not be run";
    EXPECT_EQ(status, 0) << page.first;
    EXPECT_EQ(out, "") << page.first;
  }
#endif
}

}  // namespace
