// The texts of the loads: one load's box, and the one box of a batch of
// loads (a drop, a command line, a hand-over).
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "app/LoadBatch.h"
#include "app/notify.h"
#include "foundation/String.h"

namespace {

LoadOutcome outcome(int kind, const char *path, const char *message, int rc = 0, int marks = 0, int isTemplate = 0)
{
  LoadOutcome o;
  memset(&o, 0, sizeof o);
  o.kind = kind;
  snprintf(o.path, sizeof o.path, "%s", path);
  o.message = message ? makeStringc(message) : NULL;
  o.rc = rc;
  o.marks = marks;
  o.isTemplate = isTemplate;
  const char *leaf = strrchr(path, '\\');
  o.quiet = (leaf ? leaf[1] : path[0]) == '_';
  return o;
}

std::string told(const LoadOutcome &o)
{
  char text[NOTIFY_TEXT_SIZE];
  int n = formatLoadOutcome(&o, text, sizeof text);
  EXPECT_EQ(n, (int)strlen(text));
  return text;
}

TEST(LoadBatch, OneLoadIsToldAsItWas)
{
  struct Case {
    LoadOutcome o;
    const char *text;
  } cases[] = {
      {outcome(LOAD_DONE, "C:\\g\\a.gpx", "successfully loaded the file 'a.gpx' and found 1 waypoint", 0, 1),
       "Orbelund successfully loaded the file 'a.gpx' and found 1 waypoint."},
      {outcome(LOAD_DONE, "C:\\g\\_a.gpx", "successfully loaded", 0, 1), ""},  // quiet
      {outcome(LOAD_DONE, "C:\\g\\_t.gpx", "found no marks", 0, 0, 1),
       "Orbelund found no marks.\n\nThis is now the current Orbelund template that will be used when marks are saved "
       "to a GPX file."},
      {outcome(LOAD_DONE, "C:\\g\\a.gpx", NULL), "Orbelund [no message returned]."},
      {outcome(LOAD_FAILED, "C:\\g\\_b.gpx", "could not read the file", -1010),
       "Orbelund GPX file could not be loaded: could not read the file."},
      {outcome(LOAD_NO_RELOAD, "C:\\g\\a.gpx", NULL),
       "Orbelund cannot safely reload the GPX file because there is an active dialog box."},
      {outcome(LOAD_NOTHING, "C:\\g\\a.gpx", NULL), ""},
      {outcome(LOAD_KEPT, "C:\\g\\a.gpx", NULL), ""},  // the user kept the first load
  };
  for (Case &c : cases) {
    EXPECT_EQ(told(c.o), c.text) << c.o.path;
    freeString(c.o.message);
  }
}

std::string results(const LoadBatchResults &r, const HandoverTally *t)
{
  char text[NOTIFY_TEXT_SIZE];
  int n = formatLoadBatchResults(&r, t, text, sizeof text);
  EXPECT_EQ(n, (int)strlen(text));
  EXPECT_LE(n, NOTIFY_TEXT_SIZE - 1);  // always shown: a longer text would be refused
  return text;
}

void add(LoadBatchResults *r, LoadOutcome o)
{
  addLoadBatchOutcome(r, &o);
  freeString(o.message);
}

TEST(LoadBatch, ABatchIsToldInOneBox)
{
  HandoverTally none;
  memset(&none, 0, sizeof none);
  LoadBatchResults quiet;
  memset(&quiet, 0, sizeof quiet);
  add(&quiet, outcome(LOAD_DONE, "C:\\g\\_a.gpx", "ok", 0, 4));
  add(&quiet, outcome(LOAD_DONE, "C:\\g\\_b.gpx", "ok", 0, 5));
  add(&quiet, outcome(LOAD_NOTHING, "C:\\g\\c.gpx", NULL));  // declined: not counted
  EXPECT_EQ(results(quiet, &none), "");                      // quiet names load without a word

  LoadBatchResults r = quiet;
  add(&r, outcome(LOAD_DONE, "C:\\g\\c.gpx", "loaded with errors", 1010, 2));
  add(&r, outcome(LOAD_DONE, "C:\\g\\_t.gpx", "template", 0, 0, 1));
  add(&r, outcome(LOAD_FAILED, "C:\\g\\d.gpx", "could not read the file 'C:\\g\\d.gpx'", -1010));
  add(&r, outcome(LOAD_NO_RELOAD, "C:\\g\\e.gpx", NULL));
  EXPECT_EQ(results(r, &none),
            "Orbelund loaded 4 of 6 GPX files and found 11 marks.\n"
            "In 1 of them some errors were noted, so some data may be missing.\n\n"
            "'C:\\g\\_t.gpx' is now the current Orbelund template that will be used when marks are saved to a GPX "
            "file.\n\n"
            "2 GPX files could not be loaded:\n"
            "could not read the file 'C:\\g\\d.gpx'.\n"
            "'C:\\g\\e.gpx' is loaded already and cannot safely be reloaded while a dialog box is open.");

  // Only refused names: their own text.
  HandoverTally refused;
  memset(&refused, 0, sizeof refused);
  countHandoverRefused(&refused, HANDOVER_REFUSED_TOO_LONG, 2, "C:\\nnn");
  LoadBatchResults empty;
  memset(&empty, 0, sizeof empty);
  char alone[NOTIFY_TEXT_SIZE];
  formatHandoverTally(&refused, alone, sizeof alone);
  EXPECT_EQ(results(empty, &refused), alone);
  EXPECT_EQ(results(quiet, &refused), std::string("Orbelund loaded 2 of 2 GPX files and found 9 marks.\n\n") + alone);
}

// Each failure of a batch is a sentence of its own line, ending with one
// period as a load of its own ends: whatever the reader's message ends with,
// and however long it is.
TEST(LoadBatch, EachFailureLineEndsWithAPeriod)
{
  HandoverTally none;
  memset(&none, 0, sizeof none);
  const std::string head = "Orbelund loaded 0 of 1 GPX file.\n\n1 GPX file could not be loaded:\n";
  // The longest message kept whole: its line, with the period, fills the room.
  const std::string longest(LOAD_BATCH_FAILURE_SIZE - 2, 'x');
  struct Case {
    std::string message, line;
  } cases[] = {
      {"could not read the file; 'C:\\g' is a folder, not a GPX file",
       "could not read the file; 'C:\\g' is a folder, not a GPX file."},
      {"could not allocate memory for the data in 'C:\\g\\a.gpx'\n",
       "could not allocate memory for the data in 'C:\\g\\a.gpx'."},
      {"could not parse the file;  XML bad tag. \r\n\t", "could not parse the file;  XML bad tag."},
      {"a question?", "a question?"},
      {"", "[no message returned]."},
      {"x", "x."},
      {longest, longest + "."},
      {longest.substr(1) + ".", longest.substr(1) + "."},
      {longest + "y", longest + "."},  // cut by one: the period stays
      {longest + std::string(50, 'y') + ".", longest + "."},
  };
  for (const Case &c : cases) {
    LoadBatchResults r;
    memset(&r, 0, sizeof r);
    add(&r, outcome(LOAD_FAILED, "C:\\g\\a.gpx", c.message.c_str(), -1010));
    EXPECT_EQ(results(r, &none), head + c.line) << c.message;
  }
}

// Files loaded already: those loaded again are counted among the loaded,
// those kept among the files tried; either is said in a line of its own.
TEST(LoadBatch, FilesLoadedAlreadyAreCounted)
{
  HandoverTally none;
  memset(&none, 0, sizeof none);
  auto reloaded = [](const char *path, int marks) {
    LoadOutcome o = outcome(LOAD_DONE, path, "ok", 0, marks);
    o.reloaded = 1;
    return o;
  };
  LoadBatchResults one;
  memset(&one, 0, sizeof one);
  add(&one, reloaded("C:\\g\\a.gpx", 2));
  add(&one, outcome(LOAD_KEPT, "C:\\g\\b.gpx", NULL));
  EXPECT_EQ(results(one, &none), "Orbelund loaded 1 of 2 GPX files and found 2 marks.\n"
                                 "1 of them was loaded already and was loaded again.\n"
                                 "1 GPX file was loaded already and was not loaded again.");
  LoadBatchResults r;
  memset(&r, 0, sizeof r);
  add(&r, reloaded("C:\\g\\a.gpx", 1));
  add(&r, reloaded("C:\\g\\_b.gpx", 1));
  add(&r, outcome(LOAD_DONE, "C:\\g\\c.gpx", "ok", 0, 3));
  for (const char *kept : {"C:\\g\\d.gpx", "C:\\g\\e.gpx", "C:\\g\\f.gpx"}) add(&r, outcome(LOAD_KEPT, kept, NULL));
  add(&r, outcome(LOAD_FAILED, "C:\\g\\x.gpx", "could not read the file", -1010));
  EXPECT_EQ(results(r, &none), "Orbelund loaded 3 of 7 GPX files and found 5 marks.\n"
                               "2 of them were loaded already and were loaded again.\n"
                               "3 GPX files were loaded already and were not loaded again.\n\n"
                               "1 GPX file could not be loaded:\n"
                               "could not read the file.");
  // Quiet names kept as they were are told too: the user asked for them.
  LoadBatchResults quiet;
  memset(&quiet, 0, sizeof quiet);
  add(&quiet, outcome(LOAD_KEPT, "C:\\g\\_d.gpx", NULL));
  add(&quiet, outcome(LOAD_KEPT, "C:\\g\\_e.gpx", NULL));
  EXPECT_EQ(results(quiet, &none), "Orbelund loaded 0 of 2 GPX files.\n"
                                   "2 GPX files were loaded already and were not loaded again.");
}

std::string question(const std::vector<std::string> &names, int count)
{
  std::vector<const char *> p;
  for (const std::string &n : names) p.push_back(n.c_str());
  char text[NOTIFY_TEXT_SIZE];
  int n = formatReloadQuestion(p.data(), (int)p.size(), count, text, sizeof text);
  EXPECT_EQ(n, (int)strlen(text));
  return text;
}

// One file is asked about as a load of its own; more are named as far as
// the box has room, each whole, and the question itself always ends it.
TEST(LoadBatch, TheReloadQuestionNamesItsFilesWithinTheBox)
{
  EXPECT_EQ(question({"C:\\g\\a.gpx"}, 1),
            "The GPX file 'C:\\g\\a.gpx' has already been loaded.\n\nDo you want to re-load it (this will reset "
            "changes and deletions made to any marks in it since it was last loaded)?");
  const std::string ask = "\n\nDo you want to re-load them all (this will reset changes and deletions made to any "
                          "marks in them since they were last loaded)?\n\nChoose Yes to load them all again, or No "
                          "to load none of them again.";
  EXPECT_EQ(question({"C:\\g\\a.gpx", "C:\\g\\b.gpx"}, 2),
            "2 of these GPX files have already been loaded:\n'C:\\g\\a.gpx'\n'C:\\g\\b.gpx'" + ask);
  EXPECT_EQ(question({"C:\\g\\a.gpx", "C:\\g\\b.gpx"}, 300),
            "300 of these GPX files have already been loaded:\n'C:\\g\\a.gpx'\n'C:\\g\\b.gpx'\n... and 298 more." + ask);
  // Names of 250 characters: two fit beside the question (a third would
  // take the text past 1,000 characters).
  std::vector<std::string> names;
  for (int i = 0; i < 8; i++) names.push_back("C:\\" + std::string(240, (char)('a' + i)) + "\\d.gpx");
  std::string text = question(names, 40);
  EXPECT_LE(text.size(), (size_t)NOTIFY_TEXT_SIZE - 1);
  EXPECT_EQ(text.substr(text.size() - ask.size()), ask);
  EXPECT_EQ(text.rfind("40 of these GPX files have already been loaded:\n'" + names[0] + "'\n'" + names[1] +
                           "'\n... and 38 more." + ask,
                       0),
            0u)
      << text;
}

// Hundreds of failures with long names, and refused names: as many
// failures as fit are named whole, the rest counted, the refused names told
// whole, all within the box's 1,000 characters.
TEST(LoadBatch, ManyFailuresFitTheBox)
{
  LoadBatchResults r;
  memset(&r, 0, sizeof r);
  std::string folder = "C:\\" + std::string(200, 'f');
  for (int i = 0; i < 300; i++) {
    std::string path = folder + "\\day " + std::to_string(i) + ".gpx";
    std::string why = "could not read the file;  XML could not open file '" + path + "'";
    add(&r, outcome(LOAD_FAILED, path.c_str(), why.c_str(), -1010));
  }
  add(&r, outcome(LOAD_DONE, "C:\\g\\a.gpx", "ok", 0, 1));
  HandoverTally refused;
  memset(&refused, 0, sizeof refused);
  countHandoverRefused(&refused, HANDOVER_REFUSED_LOST, 1, (std::string(250, 'x') + ".gpx").c_str());
  char tally[NOTIFY_TEXT_SIZE];
  int tallyLength = formatHandoverTally(&refused, tally, sizeof tally);
  ASSERT_GT(tallyLength, 200);
  std::string text = results(r, &refused);
  EXPECT_EQ(text.rfind("Orbelund loaded 1 of 301 GPX files and found 1 mark.\n\n300 GPX files could not be loaded:\n"
                       "could not read the file;  XML could not open file '" + folder + "\\day 0.gpx'.\n",
                       0),
            0u)
      << text;
  size_t more = text.find("\n... and ");
  ASSERT_NE(more, std::string::npos) << text;
  int named = 0;
  for (size_t at = 0; (at = text.find("XML could not open file", at)) != std::string::npos; at++) named++;
  EXPECT_EQ(text.substr(more, text.find('\n', more + 1) - more), "\n... and " + std::to_string(300 - named) + " more.");
  EXPECT_EQ(text.substr(text.size() - (size_t)tallyLength), tally);
  EXPECT_GE(named, 1);
}

}  // namespace
