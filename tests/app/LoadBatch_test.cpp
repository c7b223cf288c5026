// The texts of the loads: one load's box, and the one box of a batch of
// loads (a drop, a command line, a hand-over).
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "app/LoadBatch.h"
#include "app/MapWindow.h"
#include "app/notify.h"
#include "apptest.h"
#include "foundation/String.h"
#ifndef _WIN32
#include "app/notifyStandIn.h"
#endif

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

#ifndef _WIN32
// ---- A batch's files, each told once ----
// (Native only: the one box is read from the notification stand-in.)

// A batch run as the map window runs it, each load ending with the outcome
// the case gives its name (the Nth load of a name takes its Nth outcome),
// and names handed over again while a given load runs, as a second start's
// names arrive while a load's question is open.
struct BatchStep {
  std::string name;  // a load of this name (leaf as it is given) ...
  int kind;          // ... ends so (LOAD_)
  int marks;
  std::string why;   // the reader's message
  std::vector<std::string> during;  // names handed over while it runs
};

struct BatchRun {
  std::vector<std::string> loads;  // the names loaded, in order
  std::string told;                // the one box, or "" when none showed
};

BatchRun runBatch(MapView *view, const std::vector<std::string> &names, const std::vector<BatchStep> &steps)
{
  BatchRun run;
  int shown = countNotifications();
  LoadBatch *batch = openLoadBatch(view->window, 1);
  for (const std::string &n : names) addLoadBatchName(batch, ("C:\\g\\" + n).c_str());
  runLoadBatch(batch);
  for (const BatchStep &step : steps) {
    intptr_t key = 0;
    if (apptest::takeWindowPosts(view->window, MWC_LOAD_GPX, nullptr, &key) != 1) break;
    String *name = takeMapWindowPayload(key);
    if (!name) break;
    run.loads.push_back(name->text);
    EXPECT_EQ(run.loads.back(), "C:\\g\\" + step.name);
    if (!step.during.empty()) {
      LoadBatch *again = openLoadBatch(view->window, 1);
      EXPECT_EQ(again, batch) << "a hand-over joins the batch that runs";
      for (const std::string &n : step.during) addLoadBatchName(again, ("C:\\g\\" + n).c_str());
      runLoadBatch(again);
    }
    LoadOutcome o = outcome(step.kind, name->text, step.why.empty() ? nullptr : step.why.c_str(),
                            step.kind == LOAD_FAILED ? -1010 : 0, step.marks);
    o.reloaded = step.kind == LOAD_DONE && strstr(name->text, "known") != nullptr;
    freeString(name);
    EXPECT_EQ(endLoadBatchLoad(key, &o), 1);
    freeString(o.message);
  }
  EXPECT_EQ(apptest::takeWindowPosts(view->window, MWC_LOAD_GPX), 0) << "a load the case did not expect";
  if (countNotifications() > shown) run.told = getLastNotification(NULL);
  EXPECT_LE(countNotifications(), shown + 1);
  EXPECT_EQ(countLoadBatches(), 0);
  return run;
}

// A name loaded more than once in one batch (handed over again after its
// load ended) is one file of the box, told by how its last load ended: its
// earlier outcome is neither counted nor listed. A file loaded already and
// asked about ("known") is kept (No) or loaded again (Yes).
TEST(LoadBatch, AFileLoadedTwiceIsToldOnceByItsLastLoad)
{
  apptest::TestApp t("LoadBatchTwice");
  ASSERT_NE(t.app, nullptr);
  MapView *view = makeMapView(t.app);
  ASSERT_NE(view, nullptr);
  addAppView(t.app, view);
  const char *missing = "could not read the file;  XML could not open file 'C:\\g\\late.gpx'";
  // Nine failures, as many as the box names and one more, the first of
  // them loaded at last: eight failures, each named.
  std::vector<std::string> nine;
  std::vector<BatchStep> nineSteps;
  std::string eightNamed;
  for (int i = 0; i < 9; i++) {
    nine.push_back("f" + std::to_string(i) + ".gpx");
    nineSteps.push_back({nine.back(), LOAD_FAILED, 0, "why f" + std::to_string(i), {}});
    if (i > 0) eightNamed += "\nwhy f" + std::to_string(i) + ".";
  }
  nineSteps.back().during = {"f0.gpx"};
  nineSteps.push_back({"f0.gpx", LOAD_DONE, 1, "ok", {}});
  // Twenty names, past the batch's first room of 16: the first is known
  // again after the names were moved to more room.
  std::vector<std::string> twenty;
  std::vector<BatchStep> twentySteps;
  for (int i = 0; i < 20; i++) {
    twenty.push_back("n" + std::to_string(i) + ".gpx");
    twentySteps.push_back({twenty.back(), LOAD_DONE, 1, "ok", {}});
  }
  twentySteps.back().during = {"n0.gpx"};
  twentySteps.push_back({"n0.gpx", LOAD_FAILED, 0, "n0 gone", {}});
  struct Case {
    const char *what;
    std::vector<std::string> names;
    std::vector<BatchStep> steps;
    std::string told;
  } cases[] = {
      {"failed, made meanwhile and loaded; known kept",
       {"late.gpx", "known.gpx"},
       {{"late.gpx", LOAD_FAILED, 0, missing, {}},
        {"known.gpx", LOAD_KEPT, 0, "", {"late.gpx"}},
        {"late.gpx", LOAD_DONE, 1, "ok", {}}},
       "Orbelund loaded 1 of 2 GPX files and found 1 mark.\n"
       "1 GPX file was loaded already and was not loaded again."},
      {"failed, made meanwhile and loaded; known loaded again",
       {"late.gpx", "known.gpx"},
       {{"late.gpx", LOAD_FAILED, 0, missing, {}},
        {"known.gpx", LOAD_DONE, 3, "ok", {"late.gpx"}},
        {"late.gpx", LOAD_DONE, 1, "ok", {}}},
       "Orbelund loaded 2 of 2 GPX files and found 4 marks.\n"
       "1 of them was loaded already and was loaded again."},
      {"given again in other letters",
       {"late.gpx", "known.gpx"},
       {{"late.gpx", LOAD_FAILED, 0, missing, {}},
        {"known.gpx", LOAD_KEPT, 0, "", {"LATE.GPX"}},
        {"LATE.GPX", LOAD_DONE, 1, "ok", {}}},
       "Orbelund loaded 1 of 2 GPX files and found 1 mark.\n"
       "1 GPX file was loaded already and was not loaded again."},
      {"failed each time: one failure, by its last reason",
       {"late.gpx", "b.gpx"},
       {{"late.gpx", LOAD_FAILED, 0, "first reason", {}},
        {"b.gpx", LOAD_DONE, 1, "ok", {"late.gpx"}},
        {"late.gpx", LOAD_FAILED, 0, "second reason", {}}},
       "Orbelund loaded 1 of 2 GPX files and found 1 mark.\n\n"
       "1 GPX file could not be loaded:\nsecond reason."},
      {"loaded, then failed: its marks are not counted",
       {"late.gpx", "b.gpx"},
       {{"late.gpx", LOAD_DONE, 3, "ok", {}},
        {"b.gpx", LOAD_DONE, 1, "ok", {"late.gpx"}},
        {"late.gpx", LOAD_FAILED, 0, "gone", {}}},
       "Orbelund loaded 1 of 2 GPX files and found 1 mark.\n\n"
       "1 GPX file could not be loaded:\ngone."},
      {"loaded, then its reload refused while a box is open: named by its path",
       {"late.gpx", "b.gpx"},
       {{"late.gpx", LOAD_DONE, 3, "ok", {}},
        {"b.gpx", LOAD_DONE, 1, "ok", {"late.gpx"}},
        {"late.gpx", LOAD_NO_RELOAD, 0, "", {}}},
       "Orbelund loaded 1 of 2 GPX files and found 1 mark.\n\n"
       "1 GPX file could not be loaded:\n"
       "'C:\\g\\late.gpx' is loaded already and cannot safely be reloaded while a dialog box is open."},
      {"loaded twice: the marks of the last load only",
       {"late.gpx", "b.gpx"},
       {{"late.gpx", LOAD_DONE, 3, "ok", {}},
        {"b.gpx", LOAD_DONE, 1, "ok", {"late.gpx"}},
        {"late.gpx", LOAD_DONE, 4, "ok", {}}},
       "Orbelund loaded 2 of 2 GPX files and found 5 marks."},
      {"the name whose load runs, and a name still to come, are not queued again",
       {"late.gpx", "b.gpx"},
       {{"late.gpx", LOAD_FAILED, 0, missing, {"late.gpx", "b.gpx"}}, {"b.gpx", LOAD_DONE, 1, "ok", {}}},
       std::string("Orbelund loaded 1 of 2 GPX files and found 1 mark.\n\n1 GPX file could not be loaded:\n") +
           missing + "."},
      {"nine failed, the first loaded at last", nine, nineSteps,
       "Orbelund loaded 1 of 9 GPX files and found 1 mark.\n\n8 GPX files could not be loaded:" + eightNamed},
      {"the first of twenty failed at last", twenty, twentySteps,
       "Orbelund loaded 19 of 20 GPX files and found 19 marks.\n\n1 GPX file could not be loaded:\nn0 gone."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> want;
    for (const BatchStep &s : c.steps) want.push_back("C:\\g\\" + s.name);
    BatchRun run = runBatch(view, c.names, c.steps);
    EXPECT_EQ(run.loads, want);
    EXPECT_EQ(run.told, c.told);
  }
  onMapViewClose(view);
}
#endif

}  // namespace
