/*
 * Account jobs for skerrow. SkerrowAccountJob holds the name and usage and keeps the result of the
 * last query. BusinessAbout reads the drive in a single request. PersonalAbout reads the drive
 * with the account bearer, then reads the root folder only while its id is unknown, and keeps both
 * ids under the mutex. Both queries turn every failure except SUCCESS and JSON_PARSE_FAILED into
 * ACCESS_VIOLATION.
 */
#include "plugins/skerrow/skerrow_about.h"

#include <functional>

#include "common/aerror.h"
#include "common/json_object.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/frame_log.h"
#include "plugins/skerrow/skerrow_biz.h"

namespace {

// A null body is passed on as an empty string, so JsonObject never receives a null pointer.
JsonObject ParseBody(const CURLResponse &r) {
  return JsonObject(r.body ? r.body.get() : "", static_cast<int>(r.bodyLength));
}

}  // namespace

// Until the first query succeeds, the job reports the default name and zero total and used.
SkerrowAccountJob::SkerrowAccountJob(SkerrowBiz &owner_) : owner(owner_) {
  SetAccount(kSkerrowDefaultName, "");
  SetUsage(0, 0);
}

// The result is stored so that Quota can tell whether a query failed.
void SkerrowAccountJob::Process(int) { lastQuery = Query(); }

int SkerrowAccountJob::Quota(uint64_t *total, uint64_t *used) {
  // Reset first: any Process run during About::GetQuota overwrites lastQuery, and a failed run
  // makes Quota answer ACCESS_VIOLATION.
  lastQuery = SUCCESS;
  About::GetQuota(total, used);
  return lastQuery.load() == SUCCESS ? static_cast<int>(SUCCESS) : static_cast<int>(ACCESS_VIOLATION);
}

int BusinessAbout::Query() {
  static const char *const op = "About::Process";
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s started", op);
  const int rc = owner.Request(
      op,
      [&](SkerrowBizCURL &h, const ServiceState &s) {
        h.SetURL((s.endpoint + "/drive").c_str());
        return h.Perform();
      },
      [&](const CURLResponse &r, const ServiceState &) {
        FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s response [%s]", op,
                  r.bodyLength ? r.BodyText().c_str() : "NO DATA");
        JsonObject reply = ParseBody(r);
        const std::string name = reply.Get("/owner/user/displayName").AsString();
        const int64_t total = reply.Get("/quota/total").AsInt64();
        const int64_t remaining = reply.Get("/quota/remaining").AsInt64();
        SetAccount(name, "");
        // Used is derived: a total of 1000 with 250 remaining stores 750 used.
        SetUsage(static_cast<uint64_t>(total), static_cast<uint64_t>(total - remaining));
        // Reached only after every field was read, so a throwing Get leaves the refresh unmarked.
        MarkRefreshed();
        FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s finished", op);
        return static_cast<int>(SUCCESS);
      });
  // Any failure of the query is the account being unusable.
  return rc == SUCCESS || rc == JSON_PARSE_FAILED ? rc : static_cast<int>(ACCESS_VIOLATION);
}

int PersonalAbout::Query() {
  static const char *const op = "SkerrowAbout::Process";
  // The personal job uses the account bearer and never re-authorises.
  auto get = [&](const std::string &suffix, const std::function<void(const JsonObject &)> &read) {
    const int rc = owner.Request(
        op,
        [&](SkerrowBizCURL &h, const ServiceState &s) {
          s.account->Apply(&h);
          // The suffix "" reads the drive itself and "/root" its root folder, both under the
          // personal base.
          h.SetURL((owner.ServiceBase(s) + suffix).c_str());
          return h.Perform();
        },
        [&](const CURLResponse &r, const ServiceState &) {
          read(ParseBody(r));
          return static_cast<int>(SUCCESS);
        },
        false);
    // A parse failure passes through unchanged, so a malformed reply stays distinct from an
    // unusable account.
    return rc == SUCCESS || rc == JSON_PARSE_FAILED ? rc : static_cast<int>(ACCESS_VIOLATION);
  };
  int rc = get("", [&](const JsonObject &reply) {
    const std::string drive = reply.Get("/id").AsString();
    const uint64_t total = reply.Get("/quota/total").AsUInt64();
    const uint64_t used = reply.Get("/quota/used").AsUInt64();
    // The display name is optional here; without it, the earlier name stays.
    if (reply.Has("/owner/user/displayName"))
      SetAccount(reply.Get("/owner/user/displayName").AsString(), "");
    SetUsage(total, used);
    // Only the ids are guarded by this mutex; SetAccount and SetUsage are called outside it.
    std::lock_guard<std::mutex> lock(mutex);
    driveId = drive;
  });
  if (rc != SUCCESS) return rc;
  // The root id is fetched once per job, so later queries make only the drive request.
  if (GetRootId().empty()) {
    rc = get("/root", [&](const JsonObject &reply) {
      const std::string root = reply.Get("/id").AsString();
      std::lock_guard<std::mutex> lock(mutex);
      rootId = root;
    });
    if (rc != SUCCESS) return rc;
  }
  // Marked only after every step has succeeded.
  MarkRefreshed();
  return SUCCESS;
}

std::string PersonalAbout::GetRootId() const {
  // Returns a copy taken under the lock, so a concurrent Query never hands out a half-written id.
  std::lock_guard<std::mutex> lock(mutex);
  return rootId;
}

std::string PersonalAbout::DriveId() const {
  std::lock_guard<std::mutex> lock(mutex);
  return driveId;
}
