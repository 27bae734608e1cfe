// The change list: which folders changed since the change position.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/json_object.h"
#include "plugins/fennick/fennick.h"
#include "plugins/fennick/fennick_api.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/frame_log.h"

namespace {
// Pages one walk reads at most: a feed that never ends must not hold the caller.
constexpr int kMaxChangePages = 1000;
}  // namespace

// Fetches one page of the change feed at the stored position and returns its body. It returns an
// empty text when there is no position or the request fails, and GetChanges takes an empty text as
// the end of its walk.
std::string FennickDrive::GetChangeList(const FennickSession &s, bool *reauthorised) {
  const int64_t position = changePosition.load();
  if (position == 0) return std::string();
  std::string body;
  Plan plan;
  plan.op = "FennickDrive::GetChangeList";
  plan.onSuccess = [&](const CURLResponse &r, FennickCURL &) {
    body = r.BodyText();
    return static_cast<int>(SUCCESS);
  };
  const int rc = Request(plan, s.bearer, reauthorised, [&](FennickCURL &h, const CURLAuth &b) {
    // Position -1 asks for the start token instead of a change page, and GetChanges walks that
    // reply only if it holds a changes member.
    if (position == -1) {
      h.SetURL(ApiUrl("/drive/v3/changes/startPageToken").c_str());
    } else {
      h.SetURL(ApiUrl("/drive/v3/changes").c_str());
      h.SetParam("pageToken", std::to_string(position));
      h.SetParam("fields", "changes/file,newStartPageToken");
    }
    b.Apply(&h);
    return h.Perform();
  });
  return rc == SUCCESS ? body : std::string();
}

int FennickDrive::GetChanges(IFileChanges *sink, char **) {
  static const char *const op = "FennickDrive::GetChanges";
  return GuardedCall([&] {
    const auto s = Session();
    bool reauthorised = false;
    std::vector<std::string> folders;
    // Keeps each folder id once, in the order it is first seen.
    auto note = [&folders](const std::string &id) {
      if (std::find(folders.begin(), folders.end(), id) == folders.end()) folders.push_back(id);
    };
    std::string text = GetChangeList(*s, &reauthorised);
    for (int page = 0; !text.empty(); ++page) {
      if (page >= kMaxChangePages) {
        FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s stopped after %d pages", op, page);
        break;
      }
      JsonObject reply(text.data(), static_cast<int>(text.size()));
      if (!reply.Has("/changes")) break;
      // atoll gives 0 for a non-numeric token, and a stored 0 makes the next GetChangeList return
      // nothing, which ends the walk.
      const int64_t next = std::atoll(reply.Get("/newStartPageToken").AsString().c_str());
      JsonObject changes = reply.Get("/changes");
      // Changes are walked last to first. A folder reports its own id, and any other item reports
      // each of its parents, read as a plain id string.
      for (int i = static_cast<int>(changes.Size()) - 1; i >= 0; --i) {
        JsonObject change = changes[i];
        const std::string id = change.Get("/file/id").AsString();
        const std::string type = change.Get("/file/mimeType").AsString();
        if (type == kFennickFolderType) {
          note(id);
        } else if (change.Has("/file/parents")) {
          JsonObject parents = change.Get("/file/parents");
          for (int p = static_cast<int>(parents.Size()) - 1; p >= 0; --p) note(parents[p].AsString());
        }
      }
      // exchange stores the new position and returns the old one in one step. For example,
      // position 100 with token 140 stores 140 and asks again, while a later token of 140 equals
      // the old value and stops the walk.
      const int64_t before = changePosition.exchange(next);
      // The walk ends at an empty page or a position that does not move.
      if (changes.Size() == 0 || next == before) break;
      text = GetChangeList(*s, &reauthorised);
    }
    // The sink hears the folders only after every page is read, and with no sink the walk still
    // moves the stored position.
    if (sink)
      for (const auto &folder : folders) sink->OnFolderChanged(folder.c_str());
    return static_cast<int>(SUCCESS);
  });
}
