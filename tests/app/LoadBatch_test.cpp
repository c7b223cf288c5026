// The texts of the loads: one load's box, and the one box of a batch of
// loads (a drop, a command line, a hand-over).
#include <gtest/gtest.h>

#include <string.h>

#include <string>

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
            "could not read the file 'C:\\g\\d.gpx'\n"
            "'C:\\g\\e.gpx' is loaded already and cannot safely be reloaded while a dialog box is open");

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
                       "could not read the file;  XML could not open file '" + folder + "\\day 0.gpx'\n",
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
