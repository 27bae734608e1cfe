/*
 * Checks ErrorCodeName, which turns numeric error codes into their symbolic names and answers
 * "Unknown" for codes in the gaps between the named ranges, below zero and past the last range.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/aerror.h"

TEST(ErrorCodeName, NamesEveryRangeAndRejectsGaps) {
  struct Row {
    int code;
    const char *name;
  } rows[] = {
      {0, "SUCCESS"},          {3, "INSUFFICIENT_BUFFER"},
      {39, "BAD_ARGUMENTS"},   {40, "Unknown"},
      {999, "Unknown"},        {1000, "ASYNCQ_STOPPED"},
      {2000, "Unknown"},       {2013, "FS_NEED_AUTHORIZE"},
      {3000, "Unknown"},       {3014, "CACHE_NO_RESERVED_BLOCKS"},
      {4000, "CERT_ERROR"},    {6001, "JSON_PARSE_FAILED"},
      {7004, "Unknown"},       {7006, "AUTH_KEY_NOT_FOUND"},
      {7007, "Unknown"},       {8000, "Unknown"},
      {8024, "SOCK_UNKNOWN_SOCKET_ERROR"},
      {8025, "Unknown"},       {-1, "Unknown"},
  };
  // Each row probes the edge of a named range or a gap next to one.
  for (const Row &r : rows) EXPECT_STREQ(ErrorCodeName(r.code), r.name) << r.code;
}

// Counts every named code from -10 to 8999, so adding or removing a name anywhere in that window
// moves the count away from 106.
TEST(ErrorCodeName, DefinesExactly106Values) {
  int named = 0;
  for (int code = -10; code < 9000; ++code)
    if (std::string(ErrorCodeName(code)) != "Unknown") ++named;
  EXPECT_EQ(named, 106);
}
