#pragma once
// What the memstore test plug-in and its test-side control share: the option
// keys that seed, inspect and misbehave, and the content of generated files.
// Header-only; the plug-in exports nothing beyond the eleven functions.
#include <cstdint>

namespace memstore {

// Identity and protocol id (no real plug-in uses "memstore").
constexpr const char *kProtocolId = "memstore";
constexpr const char *kIdentity = "memstore.dll_1.0.0.0";
constexpr const char *kRootId = "/";

// Per-object keys.
constexpr const char *kOptPid = "pid";          // instance id instead of SetName's
constexpr const char *kOptStore = "store";      // binds the object to a named store
constexpr const char *kOptControl = "control";  // "1": no faults, delays or counts for it
constexpr const char *kOptExtras = "emit_extras";  // "1": every operation hands out an extra text

// Per-store keys: they act on the store the object is bound to, so any object
// of that store (a test's control object included) can set them.
constexpr const char *kOptReset = "reset";                  // empties tree, faults and counts
constexpr const char *kOptSeedFolder = "seed_folder";       // id; parents made as needed
constexpr const char *kOptSeedFile = "seed_file";           // id \t modtime \t hex bytes
constexpr const char *kOptGenerate = "generate";            // JSON, see GenerateSpec
constexpr const char *kOptChunk = "chunk_size";             // bytes per chunk (default 65536)
constexpr const char *kOptDelay = "fault_delay_ms";         // sleep per chunk, both directions
constexpr const char *kOptListDelay = "fault_list_delay_ms";  // sleep before each listing
constexpr const char *kOptFailUploads = "fault_upload_fail";    // next N uploads give 1
constexpr const char *kOptRetryUploads = "fault_upload_retry";  // next N uploads give 13
constexpr const char *kOptFailReads = "fault_read_fail";        // next N reads give 8
constexpr const char *kOptFailLists = "fault_list_fail";        // next N listings give 1
// Listings of this id give 1 ("" clears).
constexpr const char *kOptFailListOf = "fault_list_fail_id";
constexpr const char *kOptNoModTime = "fault_no_modtime";       // id, or "*" for all ("" clears)
constexpr const char *kOptNegativeSize = "fault_negative_size";  // id listed with size -1 ("" clears)
// "id \t size": listings and GetFileInfo give the file that size, its bytes
// stay (as a server that lists a link with the link's own length); more than
// one may be set; "" clears.
constexpr const char *kOptListSize = "fault_list_size";
// Every read of this id first adds a byte to the file, as one still being
// written ("" clears).
constexpr const char *kOptGrowOnRead = "fault_grow_on_read";
// Every read hands on this many bytes past the length asked for and answers
// 0, keeping no rule of whole-file reads, as a plug-in gone wrong ("0" clears).
constexpr const char *kOptReadExtra = "fault_read_extra";
// "id \t name": listings give that item the name (its id stays), as a storage
// that tells items by id may list two of one name; more than one may be set.
constexpr const char *kOptListAs = "fault_list_as";
// This id and all below it do not exist ("1" = "/", "0" or "" clears).
constexpr const char *kOptMissingRoot = "fault_missing_root";
// Every GetFileInfo gives this code and no extra text ("0" or "" clears).
constexpr const char *kOptFailInfo = "fault_info_fail";
constexpr const char *kOptFailConnects = "fault_connect_fail";  // next N Connects give 7003
// Every Connect fails with "<code> <reason>" (the reason told through
// SetValue "last_error"), as a server that cannot be reached; "" clears.
constexpr const char *kOptConnectError = "fault_connect_error";
constexpr const char *kOptNoFileTime = "fault_settime_unsupported";  // "1": SetFileTime gives 6
// Listings of this id tell the host that the folder holds a leftover of an
// upload they could not remove (SetValue kLeftoverFolderKey), as a file
// server's listing that hid a young temporary does; more than one id may be
// set; "" clears.
constexpr const char *kOptLeftoverIn = "fault_leftover_in";
// "1": an upload failed by fault_upload_fail tells the host that its folder
// holds a leftover (SetValue kLeftoverFolderKey), as a file server's upload
// whose temporary could not be removed does; "0" stops.
constexpr const char *kOptFailedUploadLeaves = "fault_upload_fail_leaves";
constexpr const char *kOptRequireAuth = "require_auth";         // Connect needs this auth text
constexpr const char *kOptCapabilities = "capabilities";        // decimal GetCapabilities mask

// The store's counters, as GetCredential hands them to the test (calls of
// control objects are not counted).
struct Counters {
  uint64_t uploads = 0, uploadsOk = 0, reads = 0, readsOk = 0, lists = 0, infos = 0,
           connects = 0, setTimes = 0, folders = 0;
  uint64_t maxParallelUploads = 0, maxParallelReads = 0;  // most transfers at once
};

// The JSON member of each counter.
struct CounterField {
  const char *name;
  uint64_t Counters::*member;
};
inline constexpr CounterField kCounterFields[] = {
    {"uploads", &Counters::uploads},
    {"uploads_ok", &Counters::uploadsOk},
    {"reads", &Counters::reads},
    {"reads_ok", &Counters::readsOk},
    {"lists", &Counters::lists},
    {"infos", &Counters::infos},
    {"connects", &Counters::connects},
    {"set_times", &Counters::setTimes},
    {"folders", &Counters::folders},
    {"max_parallel_uploads", &Counters::maxParallelUploads},
    {"max_parallel_reads", &Counters::maxParallelReads},
};

// Default bytes per chunk of Read and Upload.
constexpr uint32_t kDefaultChunk = 65536;

// Byte `offset` of a generated file with `seed`: every file of a "generate"
// option gets seed + its index, so the contents differ per file and offset.
inline uint8_t GeneratedByte(uint64_t seed, uint64_t offset) {
  uint64_t x = (offset >> 3) + seed * 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  return static_cast<uint8_t>(x >> ((offset & 7) * 8));
}

}  // namespace memstore
