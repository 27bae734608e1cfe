// The guard of a paged listing, step by step: what passes and what fails a
// listing, and the one log line of a refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/frame/frame_log.h"
#include "plugins/frame/page_guard.h"
#include "tests/kit/memory_logger.h"

namespace {

// One page: the cursor that asked for it, its item ids, whether it
// announces another.
struct Page {
  std::string cursor;
  std::vector<std::string> ids;
  bool more;
};

// Runs the pages through one guard: the index of the page that failed, or -1.
int FirstRefusedPage(const std::vector<Page> &pages) {
  PageGuard guard("Test::GetFileList", "folder-1");
  for (size_t i = 0; i < pages.size(); ++i) {
    if (!guard.Follow(pages[i].cursor)) return static_cast<int>(i);
    for (const std::string &id : pages[i].ids)
      if (!guard.Item(id)) return static_cast<int>(i);
    if (!guard.EndPage(pages[i].more)) return static_cast<int>(i);
  }
  return -1;
}

TEST(PageGuard, RefusesWhatRepeatsAndPassesWhatMovesOn) {
  const struct Case {
    const char *what;
    std::vector<Page> pages;
    int refused;
    const char *why;
  } cases[] = {
      {"three pages that move on", {{"", {"a", "b"}, true}, {"2", {"c"}, true}, {"3", {"d"}, false}}, -1, ""},
      {"an empty folder", {{"", {}, false}}, -1, ""},
      {"an empty last page", {{"", {"a"}, true}, {"2", {}, false}}, -1, ""},
      {"items without ids pass and count for nothing", {{"", {"", "a"}, true}, {"2", {""}, false}}, -1, ""},
      {"page 2 answered with page 1", {{"", {"a", "b"}, true}, {"2", {"a", "b"}, true}}, 1, "an item already listed [a]"},
      {"an id twice on one page", {{"", {"a", "a"}, false}}, 0, "an item already listed [a]"},
      {"a cursor that comes again", {{"", {"a"}, true}, {"2", {"b"}, true}, {"2", {"c"}, false}}, 2,
       "a next page already followed [2]"},
      {"a next cursor that is the first page's", {{"", {"a"}, true}, {"", {"b"}, false}}, 1,
       "a next page already followed []"},
      {"nothing new and another announced", {{"", {"a"}, true}, {"2", {}, true}}, 1,
       "no new item on a page that announces another [page 2]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MemoryLogger log;
    SetFrameLogger(&log);
    EXPECT_EQ(FirstRefusedPage(c.pages), c.refused);
    SetFrameLogger(nullptr);
    if (c.refused < 0) {
      EXPECT_TRUE(log.Lines().empty()) << log.Text();
      continue;
    }
    ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_EQ(log.Lines()[0].level, LOG_ERROR);
    EXPECT_NE(log.Text().find("Test::GetFileList listing of [folder-1] repeats itself: " + std::string(c.why)),
              std::string::npos)
        << log.Text();
  }
}

}  // namespace
