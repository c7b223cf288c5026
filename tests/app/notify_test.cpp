#include "app/notify.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "support/testsupport.h"
#ifndef _WIN32
#include "app/notifyStandIn.h"
#endif

namespace {

int format(char *text, const char *fmt, ...)
{
  va_list a;
  va_start(a, fmt);
  int rc = formatNotification(text, fmt, a);
  va_end(a);
  return rc;
}

TEST(Notify, TextsUpTo1000CharactersFitLongerOnesAreRefused)
{
  char text[NOTIFY_TEXT_SIZE];
  struct Case {
    size_t length;
    int want;
  } cases[] = {{0, 0}, {999, 0}, {1000, 1}, {1001, -1}, {5000, -1}};
  for (const Case &c : cases) {
    std::string s(c.length, 'x');
    EXPECT_EQ(format(text, "%s", s.c_str()), c.want) << c.length;
    if (c.want >= 0)
      EXPECT_EQ(strlen(text), c.length);
    else
      EXPECT_STREQ(text, "");
  }
  EXPECT_EQ(format(text, "Bytes unfreed: %d", 42), 0);
  EXPECT_STREQ(text, "Bytes unfreed: 42");
}

#ifndef _WIN32
TEST(Notify, ATooLongTextShowsNoBoxAndAnswersZero)
{
  int shown = countNotifications();
  std::string s(1001, 'y');
  std::string out = orbtest::captureOutput([&] { EXPECT_EQ(notify(NULL, NOTIFY_QUESTION, "%s", s.c_str()), 0); });
  EXPECT_EQ(countNotifications(), shown);
  EXPECT_NE(out.find("Notification message vsnprintf error"), std::string::npos);
}

TEST(Notify, BoxesAreSystemModalWithTheCallersType)
{
  setNotifyAnswer(NOTIFY_ANSWER_YES);
  unsigned type = 0;
  orbtest::captureOutput([&] { EXPECT_EQ(notify(NULL, NOTIFY_QUESTION, "Delete %d marks?", 3), NOTIFY_ANSWER_YES); });
  EXPECT_STREQ(getLastNotification(&type), "Delete 3 marks?");
  EXPECT_EQ(type, (unsigned)(NOTIFY_QUESTION | NOTIFY_SYSTEM_MODAL));
  orbtest::captureOutput([&] { EXPECT_EQ(notifyWarning(NULL, "w"), NOTIFY_ANSWER_OK); });
  getLastNotification(&type);
  EXPECT_EQ(type, (unsigned)(NOTIFY_WARNING | NOTIFY_SYSTEM_MODAL));
  std::string exact(1000, 'z');
  std::string out = orbtest::captureOutput([&] { notifyWarning(NULL, "%s", exact.c_str()); });
  EXPECT_NE(out.find("Notification message truncated"), std::string::npos);
  EXPECT_EQ(strlen(getLastNotification(NULL)), 1000u);
  setNotifyAnswer(NOTIFY_ANSWER_NO);
}
#endif

}  // namespace
