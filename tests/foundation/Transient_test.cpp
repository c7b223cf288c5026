/*
 * Tests Transient, which creates a private folder under the data folder, empties it of earlier
 * files, writes a read-me, hands out numbered file names inside it and removes the folder when
 * freed. Each name carries a stamp, the creation time modulo one million, and a value from a
 * counter shared by all names, with the read-me taking 1. The tests also check what must stay
 * untouched: neighbouring folders with similar names, the contents of subfolders, the targets of
 * symbolic links and a folder that a cut path would point at. Paths are written with backslashes,
 * as the program writes them, and go through hostPath before any std::filesystem call.
 */
#include "foundation/Transient.h"

#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/String.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "support/testsupport.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

using orbtest::captureOutput;
using orbtest::readFile;
using orbtest::hostPath;
using orbtest::writeFile;

// The same helper as in the string tests: the text of a result after freeing it, or "(NULL)".
std::string take(String *s)
{
  if (!s) return "(NULL)";
  std::string t = s->text;
  freeString(s);
  return t;
}

// The folder name makeTransient uses: the given name followed by the pointer width in bits, 64 on
// a 64-bit build.
const std::string leaf = "Orbelund_transient" + std::to_string(sizeof(void *) * 8);

// A symbolic link at link to target (a file or a folder). Windows programs
// make them through the platform; the C++ library of the cross build cannot.
bool makeLink(const std::string &target, const std::string &link, bool folder, std::string *why)
{
#ifdef _WIN32
  // The Windows call takes the target with backslashes.
  std::string t = target;
  for (char &c : t)
    if (c == '/') c = '\\';
  if (CreateSymbolicLinkA(link.c_str(), t.c_str(), folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0)) return true;
  *why = "CreateSymbolicLinkA error " + std::to_string(GetLastError());
  return false;
#else
  std::error_code ec;
  if (folder) fs::create_directory_symlink(target, link, ec);
  else fs::create_symlink(target, link, ec);
  *why = ec.message();
  return !ec;
#endif
}

std::set<std::string> entries(const std::string &folder)
{
  std::set<std::string> names;
  std::error_code ec;
  // The error_code overload makes a missing folder yield an empty set instead of throwing.
  for (auto &e : fs::directory_iterator(hostPath(folder), ec)) names.insert(e.path().filename().string());
  return names;
}

class TransientTest : public testing::Test {
protected:
  uint64_t before = kqxmalloced();
  std::string data;    // the data folder
  std::string folder;  // where the transient folder goes
  void SetUp() override
  {
    data = orbtest::scratchDir(std::string("Transient_") +
                               testing::UnitTest::GetInstance()->current_test_info()->name());
    // Where makeTransient is expected to put the folder, as checked against t->folder below.
    folder = data + "\\" + leaf;
  }
  void TearDown() override
  {
    diag = 0;
    EXPECT_EQ(kqxmalloced(), before) << "Transient leaked";
  }
  // A folder beside the transient folder whose file must survive everything.
  std::string decoy(const std::string &name)
  {
    std::string d = hostPath(data + "\\" + name);
    fs::create_directories(d);
    EXPECT_TRUE(writeFile(d + "/keep.txt", "mine"));
    return d;
  }
};

TEST_F(TransientTest, MakeLeavesOnlyTheReadMeAndFreeRemovesTheFolder)
{
  // An earlier run left files behind; neighbours with similar names are not ours.
  fs::create_directories(hostPath(folder));
  ASSERT_TRUE(writeFile(hostPath(folder + "\\_old_1_1.txt"), "old"));
  ASSERT_TRUE(writeFile(hostPath(folder + "\\_ReadMe_999_1.txt"), "old read-me"));
  // The decoys are the name without the width suffix, the real leaf plus a digit, and a plain
  // folder; each must keep its file.
  std::string d1 = decoy("Orbelund_transient"), d2 = decoy(leaf + "0"), d3 = decoy("Orbelund");
  int owner;
  Transient *t = makeTransient(&owner, data.c_str(), "Orbelund_transient");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->owner, &owner);
  EXPECT_EQ(std::string(t->folder), folder);
  std::set<std::string> names = entries(folder);
  ASSERT_EQ(names.size(), 1u);
  std::string readMe = *names.begin();
  char want[40];
  // The read-me takes counter value 1, and its stamp is the creation time modulo 1000000.
  snprintf(want, sizeof want, "_ReadMe_%u_1.txt", t->created % 1000000u);
  EXPECT_EQ(readMe, want);
  EXPECT_EQ(readFile(hostPath(folder + "\\" + readMe)),
            "This folder contains transient files for Orbelund and will be deleted \r\n"
            "(with its contents) when Orbelund is closed. \r\n\r\n"
            "Please do not place your own data in this folder.");
  freeTransient(t);
  EXPECT_FALSE(fs::exists(hostPath(folder)));
  // freeTransient removes only its own folder, so each decoy still holds its file.
  for (const std::string &d : {d1, d2, d3}) EXPECT_EQ(readFile(d + "/keep.txt"), "mine") << d;
  freeTransient(NULL);
}

TEST_F(TransientTest, AFolderWithASubFolderIsEmptiedButKept)
{
  // A subfolder is left in place and not entered, while loose files at the top level are deleted.
  fs::create_directories(hostPath(folder + "\\sub"));
  ASSERT_TRUE(writeFile(hostPath(folder + "\\sub\\inner.txt"), "inner"));
  ASSERT_TRUE(writeFile(hostPath(folder + "\\loose.txt"), "loose"));
  Transient *t = makeTransient(NULL, data.c_str(), "Orbelund_transient");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(entries(folder).count("loose.txt"), 0u);
  EXPECT_EQ(entries(folder).size(), 2u);  // sub and the read-me
  freeTransient(t);
  // The folder cannot be removed while sub remains, so only the read-me goes.
  EXPECT_EQ(entries(folder), std::set<std::string>{"sub"});
  EXPECT_EQ(readFile(hostPath(folder + "\\sub\\inner.txt")), "inner");  // never entered
}

TEST_F(TransientTest, NamesCountUpAndKeepTheirExtension)
{
  // With diag on, makeTransient prints the folder it chose.
  diag = 1;
  Transient *t = NULL;
  std::string out = captureOutput([&] { t = makeTransient(NULL, data.c_str(), "Orbelund_transient"); });
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(out, "Transient dirname is '" + folder + "'\n");
  std::string stamp = std::to_string(t->created % 1000000u);
  // A name is split at its last dot: "a.b.c" keeps "a.b" as base and "c" as extension, "noext"
  // gets an empty extension after the dot, and ".hidden" gets an empty base; counter values run
  // from 2 to 6 after the read-me's 1.
  const struct {
    const char *name;
    std::string want;
  } cases[] = {
      {"photo.jpg", folder + "\\_photo_" + stamp + "_2.jpg"},
      {"photo.jpg", folder + "\\_photo_" + stamp + "_3.jpg"},
      {"noext", folder + "\\_noext_" + stamp + "_4."},
      {"a.b.c", folder + "\\_a.b_" + stamp + "_5.c"},
      {".hidden", folder + "\\__" + stamp + "_6.hidden"},
  };
  for (const auto &c : cases) EXPECT_EQ(take(newTransientName(t, c.name)), c.want);
  // A NULL Transient or a NULL name gives NULL.
  EXPECT_EQ(newTransientName(NULL, "x.txt"), nullptr);
  EXPECT_EQ(newTransientName(t, NULL), nullptr);
  // makeTransientName takes plain file names only.
  for (const char *bad : {"a:b.txt", "..\\up.txt", "sub/x.txt"}) EXPECT_EQ(makeTransientName(t, bad), nullptr) << bad;
  EXPECT_EQ(makeTransientName(t, NULL), nullptr);
  // The refused calls took no counter value, so this name gets 7.
  EXPECT_EQ(take(makeTransientName(t, "ok.txt")), folder + "\\_ok_" + stamp + "_7.txt");
  freeTransient(t);
}

TEST_F(TransientTest, NamesThatWouldBeCutAreRefused)
{
  Transient *t = makeTransient(NULL, data.c_str(), "Orbelund_transient");
  ASSERT_NE(t, nullptr);
  // Around the 260-character limit: every name handed out is whole with its
  // extension; the longer ones are refused, never cut.
  int given = 0, refused = 0;
  // Each name is k letters plus ".jpg"; the result is either refused or whole: at most 260
  // characters, starting with the folder, a separator, an underscore and the full base, and ending
  // in ".jpg".
  for (size_t k = 150; k <= 300; k++) {
    std::string base(k, 'n');
    String *name = nullptr;
    captureOutput([&] { name = newTransientName(t, (base + ".jpg").c_str()); });
    if (!name) {
      refused++;
      continue;
    }
    given++;
    std::string got = take(name);
    EXPECT_LE(got.size(), 260u);
    EXPECT_EQ(got.compare(0, folder.size() + 2 + k, folder + "\\_" + base), 0) << k;
    EXPECT_EQ(got.substr(got.size() - 4), ".jpg") << got;
  }
  EXPECT_GT(refused, 0);
  // The 20 characters leave room for the separator, underscores, stamp, counter and extension, so
  // when this holds the shortest base must be accepted.
  if (folder.size() + 150 + 20 < 260) {
    EXPECT_GT(given, 0);
  }
  // A 400-character name is refused with a printed message.
  std::string out = captureOutput([&] { EXPECT_EQ(newTransientName(t, std::string(400, 'x').c_str()), nullptr); });
  EXPECT_NE(out.find("Transient name refused"), std::string::npos) << out;
  freeTransient(t);
}

TEST_F(TransientTest, EmptyingNeverFollowsANameOutOfTheFolder)
{
#ifdef _WIN32
  ORB_SKIP() << "Windows file names cannot hold a separator";
#else
  // On POSIX a file may be named "..\\x": joined to the folder and read as a
  // program path, it would name a file outside.
  fs::create_directories(hostPath(folder));
  ASSERT_TRUE(writeFile(hostPath(data + "\\keep-outside.txt"), "mine"));
  // On POSIX a backslash is an ordinary name character, so this makes one file inside the folder
  // whose name begins with "..\\".
  ASSERT_TRUE(writeFile(hostPath(folder) + "/..\\keep-outside.txt", "planted"));
  Transient *t = makeTransient(NULL, data.c_str(), "Orbelund_transient");
  ASSERT_NE(t, nullptr);
  freeTransient(t);
  // The file beside the transient folder must keep its text through emptying and freeing.
  EXPECT_EQ(readFile(hostPath(data + "\\keep-outside.txt")), "mine");
#endif
}

TEST_F(TransientTest, NamesAreUniqueAcrossThreads)
{
  ORB_REQUIRE_THREADS();
  Transient *t = makeTransient(NULL, data.c_str(), "Orbelund_transient");
  ASSERT_NE(t, nullptr);
  std::vector<std::string> a, b;
  auto work = [&](std::vector<std::string> *out) {
    // Both threads draw from the same counter at once, and all 2 × 500 names must differ.
    for (int i = 0; i < 500; i++) out->push_back(take(newTransientName(t, "x.tmp")));
  };
  std::thread ta(work, &a), tb(work, &b);
  ta.join();
  tb.join();
  std::set<std::string> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  EXPECT_EQ(all.size(), 1000u);
  // 1 for the read-me plus 1000 names makes 1001.
  EXPECT_EQ(t->counter, 1001);
  freeTransient(t);
}

TEST_F(TransientTest, IsTransientFile)
{
  Transient *t = makeTransient(NULL, data.c_str(), "Orbelund_transient");
  ASSERT_NE(t, nullptr);
  std::string lower = folder;
  // The folder part of a path is matched without regard to case, so the lowercased folder must
  // also match.
  for (char &c : lower) c = (char)tolower((unsigned char)c);
  // Only a direct child counts: either separator may follow the folder, but deeper paths, names
  // with a colon, "." and "..", the folder itself and a folder whose name only starts the same do
  // not.
  const struct {
    std::string path;
    int want;
  } cases[] = {
      {folder + "\\_x_1_2.txt", 1},
      {lower + "\\file", 1},
      {folder + "/file", 1},
      {folder + "\\sub\\file", 0},
      {folder + "\\sub/file", 0},
      {folder + "\\c:x", 0},
      {folder, 0},
      {folder + "\\", 0},
      {folder + "\\..", 0},
      {folder + "\\.", 0},
      {folder + "x\\file", 0},
      {data + "\\file", 0},
      {"", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(isTransientFile(t, c.path.c_str()), c.want) << c.path;
  EXPECT_EQ(isTransientFile(t, NULL), 0);
  EXPECT_EQ(isTransientFile(NULL, folder.c_str()), 0);
  freeTransient(t);
}

TEST_F(TransientTest, BadNamesAndCutPathsAreRefused)
{
  for (const char *bad : {"", "..\\Orbelund", "a/b", "C:x"}) {
    // A non-NULL value that the call must overwrite with NULL, so a refusal can be told apart from
    // no assignment.
    Transient *t = (Transient *)1;
    std::string out = captureOutput([&] { t = makeTransient(NULL, data.c_str(), bad); });
    EXPECT_EQ(t, nullptr) << bad;
    EXPECT_NE(out.find("Transient folder refused"), std::string::npos) << out;
  }
  // A NULL name is refused too.
  captureOutput([&] { EXPECT_EQ(makeTransient(NULL, data.c_str(), NULL), nullptr); });

  // A data folder so long that the transient path would be cut to the name of
  // a neighbouring folder: that folder must survive.
  if (data.size() + 2 > 250)
    ORB_SKIP() << "the data folder's path (" << data.size() << " characters) leaves no room for a 250-character folder";
  std::string longFolder = data + "\\";
  // Fills the folder out to exactly 250 characters.
  longFolder += std::string(250 - longFolder.size(), 'd');
  ASSERT_EQ(longFolder.size(), 250u);
  // On a 64-bit build the folder, a separator and the 20-character leaf make 271 characters; the
  // first 260 name a different folder, which must be left alone.
  std::string cut = (longFolder + "\\" + leaf).substr(0, 260);
  fs::create_directories(hostPath(cut));
  ASSERT_TRUE(writeFile(hostPath(cut + "\\keep.txt"), "mine"));
  Transient *t = (Transient *)1;
  captureOutput([&] { t = makeTransient(NULL, longFolder.c_str(), "Orbelund_transient"); });
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(readFile(hostPath(cut + "\\keep.txt")), "mine");
}

TEST_F(TransientTest, NoLinkIsFollowedOutOfTheFolder)
{
  std::string outsideFile = decoy("outside") + "/keep.txt";
  std::string outsideFolder = decoy("elsewhere");
  fs::create_directories(hostPath(folder));
  std::string why;
  if (!makeLink(outsideFile, hostPath(folder + "\\file-link.txt"), false, &why) ||
      !makeLink(outsideFolder, hostPath(folder + "\\folder-link"), true, &why))
    ORB_SKIP() << "links cannot be made here: " << why;
  // Making the Transient removes the links inside the folder as entries, and neither the file nor
  // the folder they point at is changed.
  Transient *t = makeTransient(NULL, data.c_str(), "Orbelund_transient");
  ASSERT_NE(t, nullptr);
  std::set<std::string> names = entries(folder);
  EXPECT_EQ(names.count("file-link.txt"), 0u);  // the link went, not its target
  // A folder link is never entered. (Wine lists it as a plain link and
  // removes the link; either way what it points to stays.)
  freeTransient(t);
  EXPECT_EQ(readFile(outsideFile), "mine");
  EXPECT_EQ(readFile(outsideFolder + "/keep.txt"), "mine");
}

TEST_F(TransientTest, ALinkInPlaceOfTheFolderIsRemovedNotFollowed)
{
  std::string target = decoy("target");
  std::string why;
  if (!makeLink(target, hostPath(folder), true, &why)) ORB_SKIP() << "links cannot be made here: " << why;
  Transient *t = makeTransient(NULL, data.c_str(), "Orbelund_transient");
  ASSERT_NE(t, nullptr);
  // The link is replaced by a real folder, which then holds only the read-me.
  EXPECT_FALSE(fs::is_symlink(hostPath(folder)));
  EXPECT_EQ(entries(target), std::set<std::string>{"keep.txt"});  // no read-me there either
  EXPECT_EQ(entries(folder).size(), 1u);
  freeTransient(t);
  EXPECT_EQ(readFile(target + "/keep.txt"), "mine");
}

TEST_F(TransientTest, FindTransientExecutableLeavesNoTestFile)
{
  Transient *t = makeTransient(NULL, data.c_str(), "Orbelund_transient");
  ASSERT_NE(t, nullptr);
  // No program is known for this extension, so NULL comes back, and freeString accepts it.
  String *program = findTransientExecutable(t, "orbelund-no-such-extension");
  EXPECT_EQ(program, nullptr);
  freeString(program);
  // An extension containing a separator is refused.
  EXPECT_EQ(findTransientExecutable(t, "a\\b"), nullptr);
  EXPECT_EQ(findTransientExecutable(t, NULL), nullptr);
  EXPECT_EQ(findTransientExecutable(NULL, "txt"), nullptr);
  // Any file made to look up the program is gone again.
  EXPECT_EQ(entries(folder).size(), 1u);  // only the read-me
  freeTransient(t);
}

}  // namespace
