/*
 * Reads the account's display name, e-mail, quota figures and root folder id with one request
 * through the owning FennickDrive's Request, and stores them in the About base and in rootId.
 * Refresh builds the request plan and parses the reply. Process runs Refresh and keeps its code
 * for LastResult. GetRootId reads the root id under rootMutex, which the reply handler also holds
 * while it writes that id.
 */
#include "plugins/fennick/fennick_about.h"

#include <cstdlib>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/json_object.h"
#include "plugins/fennick/fennick.h"
#include "plugins/frame/curl_auth.h"

FennickAbout::FennickAbout(FennickDrive &owner_, std::shared_ptr<CURLAuth> bearer_, Clock clock)
    : About(std::move(clock)), owner(owner_), bearer(std::move(bearer_)) {}

int FennickAbout::Refresh() {
  return GuardedCall([&] {
    FennickDrive::Plan plan;
    plan.op = "About::Process";
    plan.secondUnauthorizedEnds = true;
    plan.transport = ACCESS_VIOLATION;
    plan.exhausted = ACCESS_VIOLATION;
    plan.onSuccess = [this](const CURLResponse &r, FennickCURL &) {
      const std::string text = r.BodyText();
      JsonObject reply(text.data(), static_cast<int>(text.size()));
      const std::string name = reply.Get("/user/displayName").AsString();
      const std::string email = reply.Get("/user/emailAddress").AsString();
      // strtoull gives 0 for a text without leading digits, so a quota member that is present but
      // not numeric is stored as 0, while "1073741824" is stored as 1073741824.
      const uint64_t total = std::strtoull(reply.Get("/quotaBytesTotal").AsString().c_str(), nullptr, 10);
      const uint64_t used =
          std::strtoull(reply.Get("/quotaBytesUsedAggregate").AsString().c_str(), nullptr, 10);
      const std::string root = reply.Get("/rootFolderId").AsString();
      SetAccount(name, email);
      SetUsage(total, used);
      {
        std::lock_guard<std::mutex> lock(rootMutex);
        rootId = root;
      }
      MarkRefreshed();
      return static_cast<int>(SUCCESS);
    };
    bool reauthorised = false;
    return owner.Request(plan, bearer, &reauthorised, [](FennickCURL &h, const CURLAuth &b) {
      h.SetURL(FennickDrive::ApiUrl("/drive/v2/about").c_str());
      // The fields list trims the reply to the members that onSuccess reads.
      h.SetParam("fields", "name,quotaBytesTotal,quotaBytesUsedAggregate,rootFolderId,user");
      b.Apply(&h);
      return h.Perform();
    });
  });
}

// The argument is not used. GetQuota checks the kept code, and a direct Refresh call does not
// update it.
void FennickAbout::Process(int) { lastResult = Refresh(); }

std::string FennickAbout::GetRootId() const {
  std::lock_guard<std::mutex> lock(rootMutex);
  return rootId;
}
