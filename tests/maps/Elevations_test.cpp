#include "maps/Elevations.h"

#include <gtest/gtest.h>
#include <math.h>

#include <filesystem>
#include <string>

#include "support/testsupport.h"

namespace {

std::string sep()
{
#ifdef _WIN32
  return "\\";
#else
  return "/";
#endif
}

// A synthetic cell whose sample at (row, col) is f(row, col); rows north to south.
template <typename F>
void writeCell(const std::string &folder, const std::string &sheet, int lat0, int lon0, F f, long bytes = ELEV_FILE_BYTES)
{
  char name[16], sh[16];
  getElevationCellName(lat0, lon0, name, sh);
  if (sheet != "samples") {
    EXPECT_EQ(sheet, sh);
  }
  std::string dir = folder + sep() + sheet;
  std::filesystem::create_directories(dir);
  std::string s((size_t)bytes, '\0');
  char *p = &s[0];
  for (int row = 0; row < 1201; row++)
    for (int col = 0; col < 1201; col++) {
      long i = 2L * (row * 1201L + col);
      if (i + 1 >= bytes) break;
      int v = f(row, col);
      p[i] = (char)(v >> 8);
      p[i + 1] = (char)v;
    }
  ASSERT_TRUE(orbtest::writeFile(dir + sep() + name + ".hgt", s));
}

// A plane rising 1 m per sample eastward and 2 m per sample northward from the
// south-west corner of the cell at (lat0, lon0), continued across cells.
int plane(int lat0, int lon0, int row, int col)
{
  return (lon0 * 1200 + col) - 10000 + 2 * (lat0 * 1200 + 1200 - row);
}

TEST(Elevations, NamesAndSheets)
{
  struct {
    int lat0, lon0;
    const char *name, *sheet;
  } cases[] = {{47, 8, "N47E008", "L32"}, {-1, -1, "S01W001", "SA30"}, {-4, 0, "S04E000", "SA31"},
               {-5, 179, "S05E179", "SB60"}, {0, -180, "N00W180", "A01"}, {84, 10, "N84E010", "V32"}};
  for (const auto &c : cases) {
    char name[16], sheet[16];
    getElevationCellName(c.lat0, c.lon0, name, sheet);
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(sheet, c.sheet) << c.name;
  }
}

class ElevationsFixture : public ::testing::Test {
 protected:
  // The nine cells around 0 N 0 E are written once for the suite.
  static void SetUpTestSuite()
  {
    program = orbtest::scratchDir("elevations_program");
    user = orbtest::scratchDir("elevations_user");
    for (int lat0 = -2; lat0 <= 0; lat0++)
      for (int lon0 = -2; lon0 <= 0; lon0++) {
        char name[16], sheet[16];
        getElevationCellName(lat0, lon0, name, sheet);
        writeCell(program, sheet, lat0, lon0, [=](int r, int c) { return plane(lat0, lon0, r, c); });
      }
  }
  static std::string program, user;
};

std::string ElevationsFixture::program, ElevationsFixture::user;

TEST_F(ElevationsFixture, PlaneIsInterpolatedExactlyAcrossCellEdges)
{
  Elevations *e = makeElevations(nullptr, program.c_str(), nullptr);
  ASSERT_NE(e, nullptr);
  const double positions[][2] = {{-0.5, -0.5},  {-1.0, -1.0},        {-1.0, -0.25}, {-0.25, -1.0},
                                 {-2.0, -2.0},  {-1.0 / 1200, -0.3}, {-0.7, -1.5},  {-1.5 + 1e-9, -0.5},
                                 {-0.0, -0.75}, {-1.9999, -0.0001}};
  for (const auto &p : positions) {
    double m = -1;
    ASSERT_EQ(getElevationAt(e, p[0], p[1], &m), 0) << p[0] << "," << p[1];
    double expect = p[1] * 1200 - 10000 + 2 * p[0] * 1200;
    EXPECT_NEAR(m, expect, 1e-6) << p[0] << "," << p[1];
  }
  freeElevations(e);
}

TEST_F(ElevationsFixture, VoidsMissingCellsAndBadPositions)
{
  char name[16], sheet[16];
  getElevationCellName(5, 5, name, sheet);
  writeCell(user, sheet, 5, 5, [](int r, int c) { return (r == 600 && c == 600) ? ELEV_VOID : 100; });
  getElevationCellName(6, 5, name, sheet);
  writeCell(program, sheet, 6, 5, [](int, int) { return 7; }, ELEV_FILE_BYTES - 2);
  Elevations *e = makeElevations(nullptr, program.c_str(), user.c_str());
  double m = 42;
  EXPECT_EQ(getElevationAt(e, 5.5, 5.5, &m), 1001);  // a void sample is no elevation
  EXPECT_EQ(m, 0);
  EXPECT_EQ(getElevationAt(e, 5.25, 5.5, &m), 0);
  EXPECT_EQ(m, 100);
  EXPECT_EQ(getElevationAt(e, 6.5, 5.5, &m), -22);  // 2,884,800 bytes
  m = 42;
  EXPECT_EQ(getElevationAt(e, 40.5, 5.5, &m), 1001);
  EXPECT_EQ(m, 0);
  const double bad[][2] = {{NAN, 0}, {0, NAN}, {INFINITY, 0}, {0, -INFINITY}, {86.0, 0}, {-86.5, 0}, {0, 181.0}, {0, -181.5}};
  for (const auto &p : bad) {
    m = 42;
    EXPECT_EQ(getElevationAt(e, p[0], p[1], &m), -2) << p[0] << "," << p[1];
    EXPECT_EQ(m, 42);
  }
  m = 42;
  EXPECT_EQ(getElevationAt(e, 85.9, 0.5, &m), 1001);  // passes the globe test; no file
  freeElevations(e);
}

TEST_F(ElevationsFixture, ConeTopAndSlope)
{
  char name[16], sheet[16];
  getElevationCellName(30, -100, name, sheet);
  writeCell(user, sheet, 30, -100, [](int r, int c) {
    return (int)lround(1000 - 2 * sqrt((r - 600.0) * (r - 600.0) + (c - 600.0) * (c - 600.0)));
  });
  Elevations *e = makeElevations(nullptr, program.c_str(), user.c_str());
  double m;
  ASSERT_EQ(getElevationAt(e, 30.5, -99.5, &m), 0);
  EXPECT_EQ(m, 1000);
  ASSERT_EQ(getElevationAt(e, 30.5 + 100.0 / 1200, -99.5, &m), 0);  // 100 samples north
  EXPECT_NEAR(m, 800, 1e-6);
  ASSERT_EQ(getElevationAt(e, 30.5, -99.5 - 50.5 / 1200, &m), 0);  // between two samples west
  EXPECT_NEAR(m, (1000 - 100 + 1000 - 102) / 2.0, 1e-6);
  freeElevations(e);
}

// What stands in a cell's place in the user's folder and is no file (a
// folder, or a pipe that no writer will ever feed) is not the cell: the
// lookup, which follows the mouse, goes on to the program's own cells at
// once rather than wait on the pipe for ever.
TEST_F(ElevationsFixture, AFolderOrAPipeInACellsPlaceIsNotTheCell)
{
  std::string odd = orbtest::scratchDir("elevations_user_odd");
  char name[16], sheet[16];
  getElevationCellName(-1, -1, name, sheet);
  std::filesystem::create_directories(orbtest::hostPath(odd + sep() + sheet + sep() + name + ".hgt"));
  getElevationCellName(0, 0, name, sheet);
  std::filesystem::create_directories(orbtest::hostPath(odd + sep() + sheet));
  std::string pipe = odd + sep() + sheet + sep() + name + ".hgt";
  std::string why = orbtest::makePipe(pipe);
  Elevations *e = makeElevations(nullptr, program.c_str(), odd.c_str());
  double m = 42;
  EXPECT_EQ(getElevationAt(e, -0.5, -0.25, &m), 0);
  EXPECT_NEAR(m, -0.25 * 1200 - 10000 - 2 * 0.5 * 1200, 1e-6);
  if (why.empty()) {
    int rc = 42;
    EXPECT_TRUE(orbtest::returnsWithin(10, pipe, [&] { rc = getElevationAt(e, 0.5, 0.25, &m); }))
        << "the lookup waited on the pipe";
    EXPECT_EQ(rc, 0);
    EXPECT_NEAR(m, 0.25 * 1200 - 10000 + 2 * 0.5 * 1200, 1e-6);
  }
  freeElevations(e);
  if (!why.empty()) ORB_SKIP() << "no named pipe in a folder here (" << why << "); the folder was checked";
}

TEST_F(ElevationsFixture, SamplesFolderAndSlotReuse)
{
  writeCell(program, "samples", 10, 20, [](int, int) { return 333; });
  Elevations *e = makeElevations(nullptr, program.c_str(), nullptr);
  double m;
  ASSERT_EQ(getElevationAt(e, 10.5, 20.5, &m), 0);
  EXPECT_EQ(m, 333);
  const double cells[][2] = {{-0.5, -0.5}, {-1.5, -0.5}, {-0.5, -1.5}, {-1.5, -1.5}};
  for (const auto &c : cells) ASSERT_EQ(getElevationAt(e, c[0], c[1], &m), 0);
  // The fifth cell reused the first slot: the samples cell is no longer open.
  int open = 0;
  for (const ElevationSlot &s : e->slots) {
    EXPECT_NE(s.file, nullptr);
    if (s.lat0 == 10 && s.lon0 == 20) open++;
  }
  EXPECT_EQ(open, 0);
  EXPECT_EQ(e->nextSlot, 1);
  freeElevations(e);
}

}  // namespace
