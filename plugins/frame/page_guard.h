#pragma once
// The guard of one paged listing against a service that repeats itself. A
// listing fails (the caller answers 1) when
//   - a next-page link, token, offset or marker is one already followed,
//   - an item id came before in this listing (on an earlier page or twice on
//     one), or
//   - a page that announces another one brought no new item,
// so a page answered again cannot hide the rest of a folder, and a link that
// repeats cannot be followed for hours. Each refusal is logged once at error
// level: "[PROTOCOL  ] <op> listing of [<folder>] repeats itself: <why>".
//
//   PageGuard guard(op, folder);
//   for (std::string cursor = first; ; cursor = next) {
//     if (!guard.Follow(cursor)) return FAILED;
//     ... ask for the page; for each item: if (!guard.Item(id)) return FAILED;
//     if (!guard.EndPage(more)) return FAILED;
//     if (!more) break;
//   }
//
// One listing, one thread.
#include <string>
#include <unordered_set>

class PageGuard {
 public:
  // `op` names the operation in the log line (a literal); `folder` the listed folder.
  PageGuard(const char *op, std::string folder);

  // Before a page is asked for by `cursor` (the first page's may be ""):
  // false when the cursor was followed before in this listing.
  bool Follow(const std::string &cursor);
  // An item of the current page by its id (an empty id is not counted):
  // false when the id came before.
  bool Item(const std::string &id);
  // The current page is over; `more`: the service announces another page.
  // False when another is announced and this page brought no new item.
  bool EndPage(bool more);

 private:
  bool Refuse(const std::string &why, const std::string &what);

  const char *op;
  std::string folder;
  std::unordered_set<std::string> cursors;
  std::unordered_set<std::string> ids;
  size_t newOnPage = 0;
  size_t pages = 0;
};
