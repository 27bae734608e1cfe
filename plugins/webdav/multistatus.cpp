#include "plugins/webdav/multistatus.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/iso_time.h"
#include "common/write_log.h"
#include "plugins/frame/dates/approx_date.h"
#include "plugins/webdav/href_decode.h"

namespace {

struct DocFree {
  void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

bool Named(const xmlNode *node, const char *name) {
  return node->type == XML_ELEMENT_NODE && node->name &&
         strcmp(reinterpret_cast<const char *>(node->name), name) == 0;
}

bool NamedNoCase(const xmlNode *node, const char *name) {
  return node->type == XML_ELEMENT_NODE && node->name &&
         strcasecmp(reinterpret_cast<const char *>(node->name), name) == 0;
}

// The element's own text (text and CDATA children; entity references are
// never expanded).
std::string TextOf(const xmlNode *node) {
  std::string text;
  for (const xmlNode *child = node->children; child; child = child->next)
    if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
      text += reinterpret_cast<const char *>(child->content);
  return text;
}

std::string Trimmed(const std::string &text) {
  const char *blanks = " \t\r\n";
  const size_t from = text.find_first_not_of(blanks);
  if (from == std::string::npos) return std::string();
  return text.substr(from, text.find_last_not_of(blanks) - from + 1);
}

// "HTTP/1.1 200 OK" -> "200 OK": the status code and reason phrase; "" without a blank.
std::string StatusOf(const std::string &line) {
  size_t at = line.find(' ');
  if (at == std::string::npos) return std::string();
  while (at < line.size() && line[at] == ' ') ++at;
  return line.substr(at);
}

// "HTTP/1.1 200 OK" -> true for a 2xx code; false without a blank.
bool StatusIs2xx(const std::string &line) {
  const std::string status = StatusOf(line);
  return !status.empty() && status[0] == '2';
}

// A date property into `field`; an empty or "(null)" text leaves it alone, a
// text without a date is logged and left alone.
void ReadDate(const xmlNode *prop, std::string *field, ILogger *log) {
  const std::string text = Trimmed(TextOf(prop));
  if (text.empty() || strcasecmp(text.c_str(), "(null)") == 0) return;
  const std::string iso = ApproxDateToIso(text);
  if (iso.empty()) {
    WriteLog(log, LOG_WARNING, "[PROTOCOL  ] %s unreadable date [%s]", "ParseProp", text.c_str());
    return;
  }
  *field = iso;
}

int64_t ReadSize(const std::string &text) {
  const std::string digits = Trimmed(text);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  errno = 0;
  const long long value = strtoll(digits.c_str(), nullptr, 10);
  return errno == 0 ? static_cast<int64_t>(value) : 0;
}

void ParseProp(const xmlNode *prop, _FS_FILE_V2 *record, std::string *etag, ILogger *log) {
  for (const xmlNode *child = prop->children; child; child = child->next) {
    if (NamedNoCase(child, "getetag")) {
      *etag = Trimmed(TextOf(child));
    } else if (NamedNoCase(child, "getlastmodified")) {
      ReadDate(child, &record->modtime, log);
    } else if (NamedNoCase(child, "resourcetype")) {
      record->attr = FS_ATTR_FILE;
      for (const xmlNode *kind = child->children; kind; kind = kind->next)
        if (NamedNoCase(kind, "collection")) record->attr = FS_ATTR_FOLDER;
    } else if (NamedNoCase(child, "getcontentlength")) {
      record->size = ReadSize(TextOf(child));
    } else if (NamedNoCase(child, "creationdate")) {
      ReadDate(child, &record->crtime, log);
    } else if (NamedNoCase(child, "lastaccessed")) {
      ReadDate(child, &record->lasttime, log);
    }
  }
  if (record->lasttime.empty()) record->lasttime = record->modtime;
  if (record->crtime.empty()) record->crtime = record->modtime;
}

// The status of a propstat, "HTTP/1.1 200 OK" ("" when it has none).
std::string PropstatStatus(const xmlNode *propstat) {
  for (const xmlNode *child = propstat->children; child; child = child->next)
    if (NamedNoCase(child, "status")) return Trimmed(TextOf(child));
  return std::string();
}

// The props of a propstat count only when its status is 2xx (or missing):
// a 404 propstat lists the properties the item does not have.
void ParsePropstat(const xmlNode *propstat, _FS_FILE_V2 *record, std::string *etag,
                   ILogger *log) {
  for (const xmlNode *child = propstat->children; child; child = child->next)
    if (NamedNoCase(child, "prop")) ParseProp(child, record, etag, log);
}

void ParseResponse(const xmlNode *response, const std::string &basePath, ILogger *log,
                   std::vector<_FS_FILE_V2> *records, MultistatusExtras *extras) {
  const xmlNode *href = nullptr;
  for (const xmlNode *child = response->children; child && !href; child = child->next)
    if (Named(child, "href")) href = child;
  if (!href) {
    WriteLog(log, LOG_WARNING, "[PROTOCOL  ] %s response without href, skipped",
             "ParsePropfindResponse");
    return;
  }
  _FS_FILE_V2 record;
  record.attr = FS_ATTR_FILE;
  std::string why;
  const std::string text = TextOf(href);
  if (!DecodeHref(text, basePath, &record, &why)) {
    // The href is outside text: at most its first 512 bytes go to the log.
    WriteLog(log, LOG_WARNING, "[PROTOCOL  ] %s href skipped (%s): [%.512s]",
             "ParsePropfindResponse", why.c_str(), text.c_str());
    return;
  }
  std::string etag;
  bool propertiesRead = false;
  std::string refusal;  // the first status of a propstat whose properties are not given
  for (const xmlNode *child = response->children; child; child = child->next) {
    if (Named(child, "propstat")) {
      const std::string status = PropstatStatus(child);
      if (status.empty() || StatusIs2xx(status)) {
        propertiesRead = true;
        ParsePropstat(child, &record, &etag, log);
      } else if (refusal.empty()) {
        refusal = status;
      }
    } else if (Named(child, "status")) {
      const std::string status = Trimmed(TextOf(child));
      if (StatusIs2xx(status)) continue;
      if (extras) extras->unread.push_back({record.id, StatusOf(status)});
      return;
    }
  }
  if (!propertiesRead && !refusal.empty() && extras)
    extras->unread.push_back({record.id, StatusOf(refusal)});
  // A folder's content length is the server's own figure (lighttpd gives
  // the directory's block size), never bytes to copy.
  if (record.attr == FS_ATTR_FOLDER) record.size = 0;
  records->push_back(record);
  if (extras) extras->etags.push_back(etag);
}

}  // namespace

std::string ApproxDateToIso(const std::string &text) {
  ApproxTime when;
  if (ParseApproxDate(text, &when) != 0) return std::string();
  return UnixToIsoTime(when.seconds);
}

std::string UnreadableAnswerText(MultistatusResult result) {
  return result == MultistatusResult::kNotXml ? "it is not XML" : "it is not a multistatus";
}

MultistatusResult ParseMultistatus(const char *body, size_t length, const std::string &basePath,
                                   ILogger *log, std::vector<_FS_FILE_V2> *records,
                                   MultistatusExtras *extras) {
  // libxml2 sets up its global state once, before the first parse of any
  // thread (and not while the library is being loaded).
  static std::once_flag xmlReady;
  std::call_once(xmlReady, xmlInitParser);
  records->clear();
  if (extras) *extras = MultistatusExtras();
  if (!body || length == 0 || length > static_cast<size_t>(INT32_MAX))
    return MultistatusResult::kNotXml;
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(
      body, static_cast<int>(length), nullptr, nullptr,
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS));
  if (!doc) return MultistatusResult::kNotXml;
  const xmlNode *root = xmlDocGetRootElement(doc.get());
  if (!root || !Named(root, "multistatus")) return MultistatusResult::kNotMultistatus;
  for (const xmlNode *child = root->children; child; child = child->next)
    if (Named(child, "response")) ParseResponse(child, basePath, log, records, extras);
  return MultistatusResult::kOk;
}
