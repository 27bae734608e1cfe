/*
 * Tracks one listing's state: the cursors followed, the item ids seen, and how many new items the
 * current page brought. Follow resets that count, Item raises it, and EndPage checks it. Every
 * refusal goes through Refuse, which logs it and notes the failure text.
 */
#include "plugins/frame/page_guard.h"

#include <utility>

#include "common/http/failure_text.h"
#include "plugins/frame/frame_log.h"

PageGuard::PageGuard(const char *op_, std::string folder_) : op(op_), folder(std::move(folder_)) {}

bool PageGuard::Refuse(const std::string &why, const std::string &what) {
  FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s listing of [%s] repeats itself: %s [%s]", op, folder.c_str(),
            why.c_str(), what.c_str());
  NoteFailureText("the service repeats its listing: " + why);
  return false;
}

bool PageGuard::Follow(const std::string &cursor) {
  newOnPage = 0;
  if (!cursors.insert(cursor).second) return Refuse("a next page already followed", cursor);
  return true;
}

bool PageGuard::Item(const std::string &id) {
  if (id.empty()) return true;
  if (!ids.insert(id).second) return Refuse("an item already listed", id);
  ++newOnPage;
  return true;
}

bool PageGuard::EndPage(bool more) {
  ++pages;
  // Only an empty page, or one whose ids were all empty, gets here: a repeated id has already
  // failed in Item.
  if (more && newOnPage == 0)
    return Refuse("no new item on a page that announces another", "page " + std::to_string(pages));
  return true;
}
