// Comparing a rendered picture with its committed reference PNG. Renders
// differ slightly between the native and Windows builds (fonts, rounding),
// so the rule is a tolerance: the mean channel difference at most 2 and at
// most one pel in fifty off by more than 24 in any channel.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "foundation/memory.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "support/testsupport.h"

namespace orbtest {

inline void expectLikeReference(const Image *got, const std::string &path, const std::string &name)
{
  std::string bytes = readFile(path);
  ASSERT_FALSE(bytes.empty()) << path;
  unsigned char *copy = (unsigned char *)kqxmalloc(bytes.size());
  memcpy(copy, bytes.data(), bytes.size());
  int rc = 0;
  Image *want = makeImageFromPacked(nullptr, &rc, copy, bytes.size(), nullptr);
  ASSERT_NE(want, nullptr) << path;
  EXPECT_EQ(want->width, got->width) << name;
  EXPECT_EQ(want->height, got->height) << name;
  if (want->width == got->width && want->height == got->height) {
    size_t pels = (size_t)got->width * got->height, far = 0;
    double sum = 0;
    for (size_t i = 0; i < pels; i++) {
      int worst = 0;
      for (int b = 1; b < 4; b++) {
        int d = abs((int)got->pels[i * 4 + b] - (int)want->pels[i * 4 + b]);
        sum += d;
        if (d > worst) worst = d;
      }
      if (worst > 24) far++;
    }
    EXPECT_LE(sum / (pels * 3.0), 2.0) << name;
    EXPECT_LE(far, pels / 50) << name << ": " << far << " pels differ by more than 24";
  }
  freeImage(want);
}

}  // namespace orbtest
