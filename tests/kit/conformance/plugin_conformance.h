#pragma once
// The plug-in conformance suite: the rules every storage plug-in shares,
// checked through the real exports of a .so loaded with dlopen.
//
// Use from a plug-in's own test file (one line registers every case):
//
//   static const bool kConformance = RegisterPluginConformance([] {
//     ConformanceOptions o;
//     o.name = "Memstore";                       // test suite "MemstoreConformance"
//     o.soPath = TestPluginPath("memstore");     // or a compile definition
//     o.identity = "memstore.dll_1.0.0.0";
//     o.protocolId = "memstore";
//     o.writableFolder = "/";                    // enables the transfer cases
//     return o;
//   }());
//
// Cases (each one a GoogleTest case "<name>Conformance.<Case>"):
//   Exports             all eleven exports resolve; no other symbol is exported
//   ModuleExports       GetSupportProtocol/FreeP, "1.0.0", Bind/Unbind, GetAuthType
//   CallerBuffers       GetAuthFields, GetOptFields (unless 6), GetDisplayName,
//                       GetRootId: exact fit gives 3 and writes nothing
//   Identity            SetName once with the identity during GetProtocol; the
//                       id it gave is the pid GetCredential stores;
//                       GetProtocolName is one of the supported ids
//   Options             unknown keys give 0 and change nothing; the known key
//                       in other capitals takes effect
//   MissingItems        GetFileInfo / GetFileList / Read of a missing id are
//                       non-zero and hand nothing out
//   Extras              every extra text is handed back once through FreeMem
//   Root                the root id (when given) is a folder that lists
//   Folders             CreateDirectoryW gives a folder record that lists (w)
//   RoundTrip           Upload then Read gives the same bytes, progress, ranges (w)
//   ReplaceAndEmpty     Upload over a file replaces it (given the listed record with
//                       replaceWithListedRecord); size 0 makes an empty file (w)
//   RestartAfterClash   an Upload of a new record over a stored name that answers 13
//                       finishes when the record it filled is uploaded again
//                       (replaceWithListedRecord, w; with clashAnswersRetry any
//                       other answer fails, else it is skipped)
//   FailedSource        an Upload whose source fails is non-zero, leaves no file (w)
//   ReadZeroLength      Read of length 0 (not of the whole file) returns 0 and
//                       calls no sink (w or r)
//   WholeFileLength     a whole-file Read (an IWholeFileSink from offset 0) of the
//                       file's length gives it whole; of a shorter or longer one,
//                       or of 0 bytes (a file listed empty), it gives 8 and no
//                       more than asked, tells the file's length and names both
//                       in the extra text; of no id, it fails (w or r)
//   Cancelled           a handle in state 4 gives 11 on Read and on Upload (w or r),
//                       and no chunk moves after a cancellation mid-transfer
//   FileTimes           SetFileTime (unless 6) is what GetFileInfo reports (w)
//   Concurrent          several threads upload and read through one object (w)
//   RefusedSignIn       while the service refuses the token, Connect is non-zero
//                       and reports (kLastErrorKey under its pid) the service's
//                       refusal in words: "the service refused the sign-in
//                       (401 ...)" (given refuseTokens)
// (w) needs writableFolder; (r) readableFileId serves when nothing is writable.
// Cases whose preconditions are missing are skipped, not passed silently.
// The host-side doubles the cases use (recording manager, listing sink,
// buffer sink and source, handles) are in contract_doubles.h for any test.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/kit/fakehttp/fake_exchange.h"

class IProtocol_V2;
class IProtocolAuth;
class RecordingManager;

// The body of a refusal in RefusingTokensOf.
constexpr const char kRefusedTokenBody[] = R"({"error":{"code":401,"message":"token revoked"}})";

struct ConformanceOptions {
  // Names the test suite: "<name>Conformance". Letters and digits only.
  std::string name;
  // The plug-in library to dlopen.
  std::string soPath;
  // What the object must pass to IProtocolManager::SetName, e.g. "pebblefold.dll_1.0.4.0".
  std::string identity;
  // The exact text GetSupportProtocol must give; empty: any non-empty text.
  std::string protocolId;

  // Options given to every object before Connect, in this order (after "agent").
  std::vector<std::pair<std::string, std::string>> setOpts;
  // The "auth" text Connect is called with.
  std::string authJson;
  // The host's token service Connect is given (for cloud plug-ins that ask
  // for their token, e.g. a TokenAuth of contract_doubles.h); null for
  // storages that never ask. Must outlive the cases.
  IProtocolAuth *auth = nullptr;

  // A folder id the suite may create items in (each case makes its own
  // uniquely named subfolder and removes it afterwards); empty: no writes.
  std::string writableFolder;
  // A file id of at least 2 bytes for the read-only cases when nothing is writable.
  std::string readableFileId;
  // The storage's root folder id; empty: the Root case is skipped.
  std::string rootId;
  // An id that does not exist; empty: made inside writableFolder or rootId.
  std::string missingId;

  // A key the plug-in knows, set in other capitals by the Options case.
  std::string knownOptionKey = "pid";
  // The value the Options case sets; empty: a fresh unique text each time
  // (right for "pid"; a key such as "allow_move" needs its own value).
  std::string knownOptionValue;
  // True when `value` of knownOptionKey took effect on `object`. The default
  // (for "pid") calls GetCredential and wants its latest
  // SetValue of "pid" to be (value, "pid", value).
  std::function<bool(IProtocol_V2 *object, RecordingManager &manager, const std::string &value)>
      knownOptionTookEffect;

  // The plug-in hands out extra texts during the Extras case (then at least
  // one must come back); false: extras are optional.
  bool expectExtras = false;
  // An Upload whose source fails must leave no file behind.
  bool failedUploadLeavesNothing = true;
  // ReplaceAndEmpty's second Upload gets the first one's record (its id and
  // data) instead of a new one, as the engine passes the listed target file
  // it replaces: for storages that replace a file by its id.
  bool replaceWithListedRecord = false;

  // Makes the service refuse every token from now on (true) or accept them
  // again (false); empty: the RefusedSignIn case is skipped.
  std::function<void(bool refuse)> refuseTokens;

  // An Upload of a new record over a name the storage already holds answers
  // 13 (and fills the record for the restart): RestartAfterClash then fails
  // on any other answer instead of being skipped.
  bool clashAnswersRetry = false;
};

// Registers every case for this plug-in with GoogleTest. Call before
// RUN_ALL_TESTS (a namespace-scope initialiser is fine). Returns true.
bool RegisterPluginConformance(const ConformanceOptions &options);

// The same, with the options made when each case runs (not at start-up): for
// plug-ins whose options need something started first, such as a local test
// server whose port is only known then. `name` names the test suite as
// ConformanceOptions::name does.
bool RegisterPluginConformance(const std::string &name,
                               std::function<ConformanceOptions()> makeOptions);

// The path of lib<name>.so in the test plug-in folder (env QF_TEST_PLUGIN_DIR).
std::string TestPluginPath(const std::string &name);

// ConformanceOptions::refuseTokens for a fake service with Script and
// ClearScripts: every request answered 401 with the service's own message.
template <typename Fake>
std::function<void(bool)> RefusingTokensOf(Fake &fake) {
  return [&fake](bool refuse) {
    fake.ClearScripts();
    if (refuse)
      fake.Script("*", "/", std::vector<FakeReply>(200, FakeReply::Json(401, kRefusedTokenBody)));
  };
}
