#include "app/MapToolTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "apptest.h"
#include "imaging/ProgressBox.h"
#include "maps/MapTask.h"
#include "maps/Region.h"
#include "maps/TiledMap.h"

#ifndef _WIN32
#include "app/notifyStandIn.h"

namespace {

// The worker ends on its own: wait for it (and for its result box).
bool waitForTasks()
{
  for (int i = 0; i < 6000 && countMapToolTasks() > 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return countMapToolTasks() == 0;
}

struct ToolTask : ::testing::Test {
  void SetUp() override
  {
    ASSERT_NE(t.app, nullptr);
    sourceFolder = apptest::programPath(t.folder, "Source");
    targetFolder = apptest::programPath(t.folder, "Target");
    testmaps::PatternMapLayout spec;
    spec.zoomLo = 2;
    spec.zoomHi = 3;
    ASSERT_EQ(testmaps::writePatternMap(orbtest::hostPath(sourceFolder), spec), 0);
    std::filesystem::create_directories(orbtest::hostPath(targetFolder));
    source = addAppMap(t.app, "OBMap", sourceFolder.c_str());
    target = addAppMap(t.app, "OBMap", targetFolder.c_str());
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
  }
  void TearDown() override
  {
    releaseAppMap(t.app, target);
    releaseAppMap(t.app, source);
  }
  static Region *world(int zoom)
  {
    int last = (256 << zoom) - 1;
    return makeRegion(nullptr, {zoom, last, last, 0, 0});
  }
  apptest::TestApp t{"maptooltask"};
  std::string sourceFolder, targetFolder;
  TiledMap *source = nullptr, *target = nullptr;
};

TEST_F(ToolTask, RunsOnAWorkerShowsTheResultAndGivesEverythingBack)
{
  int shown = countNotifications();
  ProgressBox *box = makeProgressBox(t.app, nullptr, "Copy layer", 1);
  ASSERT_NE(box, nullptr);
  std::string out = orbtest::captureOutput([&] {
    ASSERT_NE(makeMapToolTask(t.app, source, target, MAPTASK_COPY_LEVEL, world(3), box), nullptr);
    ASSERT_TRUE(waitForTasks());
  });
  ASSERT_EQ(countNotifications(), shown + 1);
  EXPECT_STREQ(getLastNotification(nullptr), "Copy layer completed successfully.\n['Source' to 'Target'.]\n");
  EXPECT_EQ(testmaps::levelFiles(orbtest::hostPath(targetFolder), 3).size(), 1u);
  // The task's references are given back (ours remain) and its box is closed.
  EXPECT_EQ(source->refs, 1);
  EXPECT_EQ(target->refs, 1);
  ProgressBox *next = makeProgressBox(t.app, nullptr, nullptr, 1);
  EXPECT_NE(next, nullptr);
  closeProgressBox(next);
}

// Deleting names the map as source and target: the task holds it twice
// while it runs (the result box is shown before it lets go), and gives both
// references back at its end.
TEST_F(ToolTask, DeleteHoldsTheOneMapTwiceAndNoDataIsSaid)
{
  struct Seen {
    TiledMap *map;
    int refs = -1;
  } seen = {source};
  setNotifyHook([](void *data, const char *, unsigned) {
    Seen *s = (Seen *)data;
    s->refs = s->map->refs;
  }, &seen);
  ProgressBox *box = makeProgressBox(t.app, nullptr, "Delete layer", 1);
  orbtest::captureOutput([&] {
    ASSERT_NE(makeMapToolTask(t.app, source, source, MAPTASK_DELETE, world(5), box), nullptr);
    ASSERT_TRUE(waitForTasks());
  });
  setNotifyHook(nullptr, nullptr);
  EXPECT_STREQ(getLastNotification(nullptr),
               "Delete layer had no data in 'Source' to process, so no changes have been made\n");
  EXPECT_EQ(seen.refs, 3);  // ours and the task's two
  EXPECT_EQ(source->refs, 1);
}

// Without its box a task does not start: it could be neither cancelled nor
// seen to end. Everything handed over is freed.
TEST_F(ToolTask, NeverStartsUnguarded)
{
  int shown = countNotifications();
  std::string out = orbtest::captureOutput(
      [&] { EXPECT_EQ(makeMapToolTask(t.app, source, target, MAPTASK_COPY_LEVEL, world(3), nullptr), nullptr); });
  EXPECT_NE(out.find("makeMapToolTask has no ProgressBox"), std::string::npos);
  EXPECT_EQ(countMapToolTasks(), 0);
  EXPECT_EQ(countNotifications(), shown);
  EXPECT_EQ(source->refs, 1);
  // An unknown request runs nothing and shows nothing.
  ProgressBox *box = makeProgressBox(t.app, nullptr, "Odd", 1);
  out = orbtest::captureOutput([&] {
    ASSERT_NE(makeMapToolTask(t.app, source, target, 9, world(3), box), nullptr);
    ASSERT_TRUE(waitForTasks());
  });
  EXPECT_NE(out.find("Unknown MapToolTaskRequest: 9"), std::string::npos);
  EXPECT_EQ(countNotifications(), shown);
  EXPECT_EQ(target->refs, 1);
}

}  // namespace
#endif
