#pragma once
// Reading a PROPFIND answer: a multistatus XML document becomes one file
// record per accepted response, in document order. libxml2 only, without
// network access and without entity substitution; elements are matched by
// their local name, whatever namespace prefix they carry. Safe from any
// thread (each call parses its own document).
#include <cstddef>
#include <string>
#include <vector>

#include "contract/fs_records.h"

class ILogger;

enum class MultistatusResult {
  kOk,              // a multistatus root; records as found (possibly none)
  kNotXml,          // the body is not a well-formed XML document
  kNotMultistatus,  // XML whose root is not "multistatus" (an "error", say)
};

// What an answer tells beyond its records.
struct MultistatusExtras {
  // Each record's getetag text as sent ("" when it has none), in the
  // records' order.
  std::vector<std::string> etags;
  // The items whose properties the server did not give: the response's own
  // status is not 2xx (no record), or none of its propstats has a 2xx
  // status while one has another (a record without properties). Each with
  // its id and that status, "403 Forbidden".
  struct Unread {
    std::string id;
    std::string status;
  };
  std::vector<Unread> unread;
};

// Parses `length` bytes. Records: id and filename from the href (responses
// whose href is missing, malformed or outside basePath are skipped with a log
// line), attr 2 when the resourcetype holds a "collection", size (0 for a
// folder, whatever length the server gives), and the
// three times as interface time texts (crtime and lasttime fall back to
// modtime). Properties are read from propstats with a 2xx status (or none);
// a response whose own status is not 2xx gives no record. `extras`, when
// given, gets what else the answer tells.
MultistatusResult ParseMultistatus(const char *body, size_t length, const std::string &basePath,
                                   ILogger *log, std::vector<_FS_FILE_V2> *records,
                                   MultistatusExtras *extras = nullptr);

// The words of an answer that is not a multistatus: "it is not XML", "it is
// not a multistatus".
std::string UnreadableAnswerText(MultistatusResult result);

// An HTTP date, ISO date or other date text as "YYYY-MM-DDThh:mm:ss.000Z";
// "" when the text holds no date.
std::string ApproxDateToIso(const std::string &text);
