// Round trips through files other programs write and read: gpsbabel (GPX
// 1.1 with Garmin extensions, and GPX 1.0) and exiftool's gpx print format.
// What we save must pass xmllint and read back in gpsbabel with the same
// rows. These programs exist only on the native build machine.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "gpxtest.h"
#include "marks/Route.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

using gpxtest::Marks;

namespace {

#ifndef _WIN32

std::string run(const std::string &command, int *rc)
{
  return gpxtest::runTool(command, rc);
}

bool have(const char *tool)
{
  return gpxtest::haveTool(tool);
}

std::string q(const std::string &path)
{
  return gpxtest::quoted(path);
}

// One row of gpsbabel's unicsv output. Latitude, longitude and altitude stay NaN when the file has
// no such column. time joins the Date and Time columns, each followed by a space, so two rows
// compare as one string.
struct Row {
  double lat, lon, ele;
  std::string name, time;
};

// gpsbabel's unicsv rows of a file: waypoints, then every track point.
std::vector<Row> rowsOf(const std::string &file)
{
  std::vector<Row> rows;
  // The first pass lists the waypoints. The second makes waypoints of the track points and deletes
  // the tracks, so unicsv, which writes waypoints, gives a row for each track point.
  for (const char *filter : {"", "-x transform,wpt=trk,del"}) {
    int rc;
    // 2>&1 puts gpsbabel's error text into csv, so a failing rc shows why. utc=0 fixes the zone
    // that times are written in, so the times of the source and the saved file compare as text.
    std::string csv = run("gpsbabel -i gpx -f " + q(file) + " " + filter + " -o unicsv,utc=0 -F - 2>&1", &rc);
    EXPECT_EQ(rc, 0) << csv;
    std::istringstream in(csv);
    std::string line, header;
    // Columns are found by the header's names, not by their position, so the two files may order
    // or omit columns differently.
    std::getline(in, header);
    std::vector<std::string> names;
    {
      std::istringstream h(header);
      std::string f;
      while (std::getline(h, f, ',')) names.push_back(f);
    }
    while (std::getline(in, line)) {
      Row r{NAN, NAN, NAN, "", ""};
      std::vector<std::string> fields;
      std::string f;
      bool quoted = false;
      // Quotes toggle a flag and are dropped, so a comma inside quotes stays in the field: 1,"a,
      // b",2 splits into 1, a, b and 2.
      for (char c : line) {
        if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) fields.push_back(f), f.clear();
        else f += c;
      }
      fields.push_back(f);
      // Fields past the header's count are ignored. A row with Date 2020/05/01 and Time 10:15:30
      // gets time "2020/05/01 10:15:30 ".
      for (size_t i = 0; i < fields.size() && i < names.size(); i++) {
        if (names[i] == "Latitude") r.lat = atof(fields[i].c_str());
        else if (names[i] == "Longitude") r.lon = atof(fields[i].c_str());
        else if (names[i] == "Altitude") r.ele = atof(fields[i].c_str());
        else if (names[i] == "Name") r.name = fields[i];
        else if (names[i] == "Date" || names[i] == "Time") r.time += fields[i] + " ";
      }
      rows.push_back(r);
    }
  }
  return rows;
}

// Rows must match in order and count. Only latitude is expected to be shifted, by dlat, and
// coordinates must agree to 1e-6 degrees.
void expectSameRows(const std::vector<Row> &a, const std::vector<Row> &b, double dlat, const std::string &what)
{
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); i++) {
    EXPECT_NEAR(a[i].lat + dlat, b[i].lat, 1e-6) << what << " row " << i;
    EXPECT_NEAR(a[i].lon, b[i].lon, 1e-6) << what << " row " << i;
    // Altitude is compared when either row has one. A NaN on one side fails EXPECT_NEAR, so an
    // altitude lost or gained is caught.
    if (!isnan(a[i].ele) || !isnan(b[i].ele)) {
      EXPECT_NEAR(a[i].ele, b[i].ele, 0.05) << what << " row " << i;
    }
    EXPECT_EQ(a[i].name, b[i].name) << what << " row " << i;
    EXPECT_EQ(a[i].time, b[i].time) << what << " row " << i;
  }
}

// Moves every waypoint, track point and route point dlat degrees north and leaves longitudes
// alone. Route points go through moveRouteWaypt rather than setWayptLatLon.
void moveEveryMark(AppBase *app, double dlat)
{
  for (Sprite *s = app->markFirst; s; s = s->next) {
    if (s->type == SPRITE_WAYPOINT) {
      Waypt *w = (Waypt *)s;
      setWayptLatLon(w, LatLon{w->properties->lat + dlat, w->properties->lon});
    } else if (s->type == SPRITE_TRACK) {
      for (TrackSeg *g = ((Track *)s)->firstSeg; g; g = g->next)
        for (Waypt *w = g->firstPoint; w; w = w->next) setWayptLatLon(w, LatLon{w->properties->lat + dlat, w->properties->lon});
    } else if (s->type == SPRITE_ROUTE) {
      Route *r = (Route *)s;
      for (Waypt *w = r->firstPoint; w; w = w->next) moveRouteWaypt(r, w, LatLon{w->properties->lat + dlat, w->properties->lon});
    }
  }
}

// Saves the source twice, once as read and once with every point moved 0.001 degrees. Each save
// must be valid GPX 1.1 and give gpsbabel the source's rows, shifted by the move.
void roundTrip(const std::string &name, const std::string &source)
{
  std::vector<Row> original = rowsOf(source);
  // With no rows, the comparison would pass without comparing anything.
  ASSERT_FALSE(original.empty());
  for (double dlat : {0.0, 0.001}) {
    Marks m("GPXroundtrip_saved_" + name);
    m.loadFile(source);
    if (dlat != 0) moveEveryMark(m.app, dlat);
    ASSERT_EQ(m.save("saved.gpx"), 0);
    // Well-formed, and GPX 1.1 whatever the version read.
    EXPECT_EQ(gpxtest::lint(m.path("saved.gpx"), orbtest::fixture("marks/gpx11.xsd")), "") << name;
    expectSameRows(original, rowsOf(m.path("saved.gpx")), dlat, name + (dlat ? " moved" : " unchanged"));
  }
}

TEST(GPXroundtrip, FilesWrittenByGpsbabel)
{
  if (!have("gpsbabel") || !have("xmllint")) GTEST_SKIP() << "gpsbabel or xmllint missing";
  std::string dir = orbtest::scratchDir("GPXroundtrip_gpsbabel");
  // The names hold non-ASCII UTF-8, an ampersand, a quote-like character and a '<', so escaping on
  // save is tested. The third point lies south of the equator and east of Greenwich.
  ASSERT_TRUE(orbtest::writeFile(dir + "/in.csv",
                                 "No,Latitude,Longitude,Name,Altitude,Date,Time\n"
                                 "1,47.123456,8.654321,Caf\xC3\xA9 & Co \xE2\x80\x99,512.3,2020/05/01,10:15:30\n"
                                 "2,47.223456,8.754321,Two <b>,600.5,2020/05/01,10:20:00\n"
                                 "3,-33.5,151.25,Three,10.0,2020/05/01,10:25:00\n"));
  int rc;
  for (const char *format : {"gpx,garminextensions=1", "gpx,gpxver=1.0"}) {
    std::string out = dir + "/" + (format[4] == 'g' ? "garmin" : "v10") + ".gpx";
    // trk=wpt and rte=wpt also make a track and a route from the three waypoints, so the file
    // holds all three kinds of mark.
    std::string log = run("gpsbabel -i unicsv -f " + q(dir + "/in.csv") + " -x transform,trk=wpt,rte=wpt -o " + format +
                              " -F " + q(out) + " 2>&1",
                          &rc);
    ASSERT_EQ(rc, 0) << log;
    roundTrip(format[4] == 'g' ? "garmin" : "v10", out);
  }
}

TEST(GPXroundtrip, FileWrittenByExiftool)
{
  const char *fmt = "/usr/share/doc/libimage-exiftool-perl/fmt_files/gpx.fmt";
  if (!have("exiftool") || !have("convert") || !have("gpsbabel") || !orbtest::fileExists(fmt))
    GTEST_SKIP() << "exiftool, its gpx format or ImageMagick missing";
  std::string dir = orbtest::scratchDir("GPXroundtrip_exiftool");
  int rc;
  // Latitude, longitude, altitude and date-time for each image, in the form exiftool's tag
  // arguments take.
  const char *points[][4] = {{"47.1", "8.6", "500", "2020:05:01 10:15:30Z"},
                             {"47.2", "8.7", "510.5", "2020:05:01 10:16:30Z"}};
  std::string files;
  for (int i = 0; i < 2; i++) {
    std::string jpg = dir + "/p" + std::to_string(i) + ".jpg";
    // A tiny JPEG serves only to carry the GPS tags that exiftool writes.
    run("convert -size 8x8 xc:red " + q(jpg), &rc);
    ASSERT_EQ(rc, 0);
    std::string log = run(std::string("exiftool -q -overwrite_original -GPSLatitude=") + points[i][0] +
                              " -GPSLatitudeRef=N -GPSLongitude=" + points[i][1] + " -GPSLongitudeRef=E -GPSAltitude=" +
                              points[i][2] + " '-GPSDateTime=" + points[i][3] + "' " + q(jpg) + " 2>&1",
                          &rc);
    ASSERT_EQ(rc, 0) << log;
    files += " " + q(jpg);
  }
  // The -p format prints one GPX document over all the images. Only stdout is captured, so
  // warnings on stderr do not enter the file.
  std::string gpx = run(std::string("exiftool -q -p ") + fmt + files, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_TRUE(orbtest::writeFile(dir + "/exif.gpx", gpx));
  roundTrip("exiftool", dir + "/exif.gpx");
}

#endif

}  // namespace
