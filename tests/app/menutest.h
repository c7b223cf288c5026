// The program's menus as its resource file writes them, and the keys their
// items show, for the tests that hold the keys and the help pages to them.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace menutest {

struct Item {
  int id;
  std::string popup;  // the pop-up the item is in, without its "&"
  std::string text;   // as written in the resource: "\t" is two characters
};

inline std::string trim(const std::string &s)
{
  size_t from = s.find_first_not_of(" \t\r"), to = s.find_last_not_of(" \t\r");
  return from == std::string::npos ? "" : s.substr(from, to - from + 1);
}

inline std::string readResource()
{
  return orbtest::readFile(orbtest::nativePath(std::string(ORB_SOURCE_DIR) + "/src/resources/orbelund.rc"));
}

// The items of the named menu: MENUITEM "text", id lines between its first
// BEGIN and the END that closes it, each with the POPUP it is in.
inline std::vector<Item> readMenu(const std::string &rc, const std::string &name)
{
  std::vector<Item> items;
  std::istringstream in(rc);
  std::string line, popup;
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
    if (t.compare(0, 7, "POPUP \"") == 0) {
      popup.clear();
      for (size_t i = 7; i < t.size() && t[i] != '"'; i++)
        if (t[i] != '&') popup += t[i];
      continue;
    }
    if (t.compare(0, 10, "MENUITEM \"") != 0) continue;
    // The text ends at the quote before ", id"; a doubled quote is one.
    size_t end = t.rfind("\",");
    if (end == std::string::npos) continue;
    items.push_back(Item{std::stoi(t.substr(end + 2)), popup, t.substr(10, end - 10)});
  }
  return items;
}

// The key the menu shows beside the item ("t, +, -"), "" when none.
inline std::string shownKey(const Item &item)
{
  size_t tab = item.text.find("\\t");
  return tab == std::string::npos ? "" : trim(item.text.substr(tab + 2));
}

// The item's text as the menu shows it, without its key, in UTF-8: the
// resource writes a character beyond ASCII as an octal escape of its
// Windows-1252 byte (all of them from the Latin-1 half), and a quote doubled.
inline std::string shownText(const Item &item)
{
  std::string t = item.text.substr(0, item.text.find("\\t")), out;
  for (size_t i = 0; i < t.size(); i++) {
    if (t[i] == '\\' && i + 3 < t.size() && t.find_first_not_of("01234567", i + 1) >= i + 4) {
      unsigned byte = (unsigned)std::stoi(t.substr(i + 1, 3), nullptr, 8);
      if (byte < 0x80) {
        out += (char)byte;
      } else {
        out += (char)(0xC0 | byte >> 6);
        out += (char)(0x80 | (byte & 0x3F));
      }
      i += 3;
    } else if (t[i] == '"' && i + 1 < t.size() && t[i + 1] == '"') {
      out += '"';
      i++;
    } else {
      out += t[i];
    }
  }
  return trim(out);
}

// One key label as the menus and the help pages write it.
struct KeyPress {
  int ch;       // the character the window receives
  int last;     // the character that must come before it, or 0
  int control;  // the Control key is held
};

// The key press of a label: a character, "Ctrl-X", "Space", "Esc", or "[]"
// ("]" right after "["). False for any other label.
inline bool readKeyLabel(const std::string &label, KeyPress *out)
{
  *out = KeyPress{0, 0, 0};
  if (label == "[]") {
    *out = KeyPress{']', '[', 0};
  } else if (label == "Space") {
    out->ch = ' ';
  } else if (label == "Esc") {
    out->ch = 27;
  } else if (label.size() == 6 && label.compare(0, 5, "Ctrl-") == 0) {
    *out = KeyPress{label[5] & 0x1F, 0, 1};
  } else if (label.size() == 1) {
    out->ch = (unsigned char)label[0];
  } else {
    return false;
  }
  return true;
}

}  // namespace menutest
