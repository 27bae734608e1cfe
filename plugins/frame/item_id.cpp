/*
 * Checks item ids and names before they reach a request, and turns each refusal into a logged
 * error line and a reason for the user that goes to NoteFailureText. IsSafeItemId and
 * ItemIdRefusal share the Unsafe byte test and the empty check, so one refuses an id exactly when
 * the other gives a reason for it. AcceptItemId and CheckedItemId add the null cases and log
 * through RefuseItemId. Every id or name quoted in a log line or a message goes through ShownId
 * first, so no control byte reaches either.
 */
#include "plugins/frame/item_id.h"

#include <cstring>

#include "common/http/failure_text.h"
#include "common/utf8_text.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/url_path.h"

namespace {

constexpr char kUnsafe[] = "/?#%\"'\\ ";
constexpr size_t kShownIdBytes = 60;

// Bytes from 0x80 up pass, so ids holding UTF-8 characters are accepted.
bool Unsafe(unsigned char c) { return c < 0x20 || c == 0x7F || std::strchr(kUnsafe, c); }

// The id as the user may read it: control bytes as "?", long ones cut
// between whole characters.
std::string ShownId(const std::string &id) {
  // kept is the byte count WholeCharactersIn allows within the first 60 bytes; "..." is added only
  // when that is less than the id's size.
  const size_t kept = WholeCharactersIn(id, kShownIdBytes);
  std::string shown;
  for (unsigned char c : id.substr(0, kept)) shown += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  return kept < id.size() ? shown + "..." : shown;
}

std::string Quoted(const std::string &id) { return "\"" + ShownId(id) + "\""; }

// A refused id's reason that names no single character (`safe` of the
// caller's own).
std::string NotTheServicesId(const std::string &id) {
  return id.empty() ? std::string(kEmptyItemIdText) : "the item id " + Quoted(id) + " is not one the service gives";
}

}  // namespace

const char kEmptyItemIdText[] = "the item id is empty";

void RefuseItemId(const char *op, const std::string &id, const std::string &why) {
  FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s refused id [%s] : %s", op, ShownId(id).c_str(), why.c_str());
  NoteFailureText(why);
}

bool IsSafeItemId(const std::string &id) {
  if (id.empty()) return false;
  for (unsigned char c : id)
    if (Unsafe(c)) return false;
  return true;
}

std::string ItemIdRefusal(const std::string &id) {
  if (id.empty()) return NotTheServicesId(id);
  for (unsigned char c : id) {
    if (!Unsafe(c)) continue;
    // Only the first unsafe byte is named, and a control byte is never copied into the text: for
    // example "a b" gives 'the item id "a b" holds a blank, which no id of the service holds'.
    const std::string what = c < 0x20 || c == 0x7F ? std::string("a control character")
                             : c == ' '             ? std::string("a blank")
                                                    : "\"" + std::string(1, static_cast<char>(c)) + "\"";
    return "the item id " + Quoted(id) + " holds " + what + ", which no id of the service holds";
  }
  return std::string();
}

bool AcceptItemId(const char *op, const char *id) {
  if (!id) {
    RefuseItemId(op, std::string(), "no item id was given");
    return false;
  }
  const std::string why = ItemIdRefusal(id);
  if (why.empty()) return true;
  RefuseItemId(op, id, why);
  return false;
}

bool AcceptItemName(const char *op, const std::string &name) {
  if (!IsUnsafeItemName(name)) return true;
  const std::string why = name.empty() ? std::string("the item's name is empty")
                                       : "the name " + Quoted(name) + " cannot be an item's name";
  FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s refused name [%s] : %s", op, ShownId(name).c_str(), why.c_str());
  NoteFailureText(why);
  return false;
}

std::string CheckedItemId(const char *op, const char *id, const char *root,
                          bool (*safe)(const std::string &)) {
  // A null id falls back to root, so there is nothing to check only when both are null.
  if (!id && !root) {
    RefuseItemId(op, std::string(), "no item id was given");
    return std::string();
  }
  const std::string value = id ? std::string(id) : std::string(root);
  if (safe(value)) return value;
  // Comparing the function pointer picks the wording: IsSafeItemId's refusal can name the
  // offending byte, while a caller's own test gets only the general reason.
  const std::string why = safe == IsSafeItemId ? ItemIdRefusal(value) : NotTheServicesId(value);
  RefuseItemId(op, value, why);
  return std::string();
}
