/*
 * Defines the five policy rows and their back-off tests. Each row lists, in struct order, the
 * name, the back-off test, the 401 re-authorisation count, the results for giving up, a transfer
 * failure, a stopped transfer and any other status, and whether a cut transfer backs off.
 */
#include "plugins/pellmoor/retry_policy.h"

#include "common/aerror.h"

namespace {

// Every status of 500 or above backs off here; the other tests pick single statuses.
bool TemplateBackOff(long s) {
  return s == 403 || s == 408 || s == 409 || s == 429 || s == 444 || s >= 500;
}
bool ForbiddenOrUnavailable(long s) { return s == 403 || s == 503; }
bool ForbiddenOrBusy(long s) { return s == 403 || s == 429 || s == 503; }
bool Unavailable(long s) { return s == 503; }
// The change feed waits out no status at all.
bool Never(long) { return false; }

}  // namespace

// The only row that maps a stopped transfer to ACCESS_VIOLATION rather than READ_CANCELED.
const RetryPolicy kTemplatePolicy = {"template", TemplateBackOff, 1, FAILED,
                                     ACCESS_VIOLATION, ACCESS_VIOLATION, ACCESS_VIOLATION, false};
// The only row whose cut or timed-out transfers back off too.
const RetryPolicy kListingPolicy = {"listing", ForbiddenOrBusy, 1, FAILED,
                                    FAILED, READ_CANCELED, FAILED, true};
const RetryPolicy kReadPolicy = {"read", Unavailable, 1, FILE_READ_FAILED,
                                 FILE_READ_FAILED, READ_CANCELED, FILE_READ_FAILED, false};
const RetryPolicy kUploadPolicy = {"upload", ForbiddenOrUnavailable, 1, FAILED,
                                   FILE_WRITE_FAILED, READ_CANCELED, FILE_WRITE_FAILED, false};
const RetryPolicy kChangesPolicy = {"changes", Never, 4, FAILED, FAILED, READ_CANCELED, FAILED, false};
