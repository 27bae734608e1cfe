#include "common/http/hide_secrets.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/http/quoted_text.h"

namespace {

const char kMask[] = "***";
const size_t kMaskLength = sizeof kMask - 1;

std::string Lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EndsWith(const std::string &text, const char *tail) {
  const size_t n = strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
         c == '%' || c == '[' || c == ']';
}

// --- secret headers ---

// How a header's value is built, and so where it ends inside a longer line.
enum class ValueKind {
  kCredentials,  // a scheme and its credentials (Authorization)
  kCookies,      // name=value pairs joined by ";"
  kToken,        // one opaque token, or a user or key name
};

struct SecretHeader {
  const char *name;
  ValueKind kind;
};

const SecretHeader kSecretHeaders[] = {
    {"authorization", ValueKind::kCredentials}, {"proxy-authorization", ValueKind::kCredentials},
    {"cookie", ValueKind::kCookies},            {"set-cookie", ValueKind::kCookies},
    {"x-auth-token", ValueKind::kToken},        {"x-subject-token", ValueKind::kToken},
    {"x-storage-token", ValueKind::kToken},     {"x-auth-key", ValueKind::kToken},
    {"x-auth-user", ValueKind::kToken}};

bool IsSecretHeader(const std::string &lowerName) {
  for (const SecretHeader &header : kSecretHeaders)
    if (lowerName == header.name) return true;
  return false;
}

// Authentication schemes that may open an Authorization value.
bool IsAuthScheme(const std::string &word) {
  static const char *const kSchemes[] = {
      "basic", "bearer",       "digest",      "negotiate",     "ntlm",  "oauth",
      "token", "dpop",         "hoba",        "mutual",        "vapid", "privatetoken",
      "gnap",  "scram-sha-1",  "scram-sha-256", "aws4-hmac-sha256"};
  const std::string lower = Lower(word);
  for (const char *scheme : kSchemes)
    if (lower == scheme) return true;
  return false;
}

// Characters of a token, of a credential or of an auth-param: not a blank,
// not a quote, not a list separator, not a bracket of the text around it.
bool IsCredentialChar(char c) {
  return !IsSpace(c) && !std::strchr("\"'\\,&()<>[]{}", c) && c != '\0';
}

// Characters of a token, a cookie pair or a word: those of a credential but
// ";" (which joins cookie pairs) and "#" (which ends a URL's query).
bool IsTokenChar(char c) { return IsCredentialChar(c) && c != ';' && c != '#'; }

// A word that can name a scheme: a letter, then letters, digits, "-", "_", ".".
bool IsSchemeName(const std::string &word) {
  if (word.empty() || !std::isalpha(static_cast<unsigned char>(word[0]))) return false;
  for (char c : word)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

size_t RunEnd(const QuotedText &text, size_t at, bool (*inRun)(char)) {
  while (at < text.size() && inRun(text[at])) ++at;
  return at;
}

size_t SkipBlanks(const QuotedText &text, size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

// A word of prose rather than a credential: letters (any script), inner
// hyphens, and sentence punctuation at its end ("failed," "sign-in.").
bool IsProseWord(const std::string &word) {
  size_t end = word.size();
  while (end > 0 && std::strchr(".!?:;", word[end - 1])) --end;
  if (end == 0 || word[0] == '-' || word[end - 1] == '-') return false;
  for (size_t i = 0; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    if (!std::isalpha(c) && c < 0x80 && c != '-') return false;
  }
  return true;
}

bool IsCredential(const std::string &word) { return !word.empty() && !IsProseWord(word); }

// A header's name can start at `at`: it is not the end of a longer word, a
// token ("X-Cookie") or a path ("/reports/cookie: recipes.txt" names a file;
// field names are tokens, which never hold a "/" or a "\\").
bool StartsName(const QuotedText &text, size_t at) {
  if (at == 0 || text.EscapedLineBreakBefore(at)) return true;
  const char before = text[at - 1];
  return !IsNameChar(before) && before != '/' && before != '\\';
}

// The secret header whose name starts at `at` (any case), followed by blanks
// and ":" or "=" (at `*separator`), or null.
const SecretHeader *HeaderAt(const QuotedText &text, size_t at, size_t *separator) {
  if (!StartsName(text, at)) return nullptr;
  for (const SecretHeader &header : kSecretHeaders) {
    size_t end = at;
    for (const char *c = header.name; *c && end < text.size(); ++c, ++end)
      if (std::tolower(static_cast<unsigned char>(text[end])) != *c) break;
    if (end - at != strlen(header.name)) continue;
    end = SkipBlanks(text, end);
    if (end < text.size() && (text[end] == ':' || text[end] == '=')) {
      *separator = end;
      return &header;
    }
  }
  return nullptr;
}

// A run of a value's characters from `at`, up to a secret header's name
// glued to it ("(Cookie:sid=1)(Authorization: Bearer x)"): that header is
// one of its own, masked by its own rule. Such a name opening the run is
// the value's own ("Cookie: X-Auth-Token=a; sid=b" names a cookie).
size_t ValueRunEnd(const QuotedText &text, size_t at, bool (*inRun)(char)) {
  if (at >= text.size() || !inRun(text[at])) return at;
  size_t separator = 0;
  do ++at;
  while (at < text.size() && inRun(text[at]) && !HeaderAt(text, at, &separator));
  return at;
}

bool IsLineEndAt(const QuotedText &text, size_t at) { return IsLineEnd(text[at]); }

// Letters and digits, of any script.
bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
}

// The end of a quoted value in a sentence opening at `at` ('"', or '\"'
// inside a JSON string): just after its closing quote on that line, or where
// it is cut off, with a word glued to its closing quote ("a=\"b\"c" is one
// value, so no masked value is ever followed by a letter).
size_t QuotedEnd(const QuotedText &text, size_t at) {
  const bool nested = text[at] != '"';
  const StringEnd end = text.EndOfString(at + (nested ? 2 : 1), '"', nested, IsLineEndAt);
  return RunEnd(text, end.at + end.quote, IsWordChar);
}

// An auth-param (name=value, name="value"), not a token68 ("Ym9i==").
bool IsAuthParam(const QuotedText &text, size_t from, size_t to) {
  while (to > from && text[to - 1] == '=') --to;
  const auto begin = text.Text().begin();
  return std::find(begin + from, begin + to, '=') != begin + to;
}

bool IsQuoteAt(const QuotedText &text, size_t at) {
  return at < text.size() && (text[at] == '"' || text.IsNestedQuoteAt(at));
}

// The end of one item of a credentials list starting at `at`: an auth-param
// (`*param` set), its value a token or a quoted string, blanks allowed
// around its "=" ("username = \"bob\""); else a token68 ("Ym9i==") or a word.
// The list's `first` item may be a scheme's one token68.
size_t CredentialItemEnd(const QuotedText &text, size_t at, bool first, bool *param) {
  const size_t run = ValueRunEnd(text, at, IsCredentialChar);
  *param = IsAuthParam(text, at, run);
  if (run == at) return run;
  size_t value = run;  // just after the "="
  const bool glued = text[run - 1] == '=';
  if (!glued) {
    if (*param) return run;  // "name=value"
    const size_t equals = SkipBlanks(text, run);
    if (equals >= text.size() || text[equals] != '=') return run;
    value = equals + 1;
  }
  value = SkipBlanks(text, value);
  if (IsQuoteAt(text, value)) {
    *param = true;
    return QuotedEnd(text, value);
  }
  // "Ym9i== and": a token68's padding; a lone "=" after a name opens its
  // value, unless a secret header stands there ("a = Cookie: b").
  size_t separator = 0;
  if (*param || (run - at >= 2 && text[run - 2] == '=') || HeaderAt(text, value, &separator))
    return run;
  const size_t end = ValueRunEnd(text, value, IsCredentialChar);
  if (end == value) return run;
  // "Basic Ym9iOmE= failed": a token68's one "=" of padding, then a word of
  // the sentence, which stays; unless a list goes on after it ("nc= 1, ...").
  if (first && glued) {
    const size_t next = SkipBlanks(text, end);
    if (next >= text.size() || text[next] != ',') return run;
  }
  *param = true;
  return end;
}

// After a scheme: its credentials, one token68 ("Bearer x") or a list of
// auth-params joined by "," (Digest username="u", response="r"), up to the
// list's end.
size_t CredentialsEnd(const QuotedText &text, size_t schemeEnd) {
  size_t end = schemeEnd;
  size_t at = SkipBlanks(text, schemeEnd);
  for (bool first = true;; first = false) {
    bool param = false;
    const size_t item = CredentialItemEnd(text, at, first, &param);
    if (item == at) break;
    if (!first && !param) break;  // "..., and then": the list has ended
    end = item;
    if (!param) break;  // a token68 stands alone
    at = SkipBlanks(text, item);
    if (at >= text.size() || text[at] != ',') break;
    at = SkipBlanks(text, at + 1);
  }
  return end;
}

// Characters a cookie's value may hold: printable ASCII but the blank, the
// quote, ",", ";" and "\\"; bytes beyond ASCII too, which servers send.
bool IsCookieChar(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u > 0x20 && u != 0x7f && !std::strchr("\";,\\", c);
}

bool IsCookieNameChar(char c) { return IsTokenChar(c) && c != '='; }

// Where an unquoted cookie pair [from, end) ends once what belongs to the
// text around it is given back: a closing bracket or quote that opens
// nowhere in the pair ("(Cookie: sid=1)", "'Cookie: sid=1'"), a page's end
// tag ("<p>Cookie: sid=1</p>"), and an opening bracket at its end. A bracket
// the pair opens and closes itself is its own ("sid=a(b)").
size_t UnquotedPairEnd(const QuotedText &text, size_t from, size_t end) {
  // Brackets by kind: its index in both lists, or -1.
  const auto kind = [](const char *list, char c) {
    const char *at = c != '\0' ? std::strchr(list, c) : nullptr;
    return at ? static_cast<int>(at - list) : -1;
  };
  static const char kOpeners[] = "([{<";
  static const char kClosers[] = ")]}>";
  int unopened[4] = {};  // closers less openers, per kind
  size_t quotes = 0;
  for (size_t at = from; at < end; ++at) {
    if (const int k = kind(kOpeners, text[at]); k >= 0) --unopened[k];
    if (const int k = kind(kClosers, text[at]); k >= 0) ++unopened[k];
    if (text[at] == '\'') ++quotes;
  }
  while (end > from) {
    const char last = text[end - 1];
    if (last == '>') {
      size_t name = end - 1;
      while (name > from && std::isalnum(static_cast<unsigned char>(text[name - 1]))) --name;
      if (name < end - 1 && name - from >= 2 && text[name - 1] == '/' && text[name - 2] == '<') {
        end = name - 2;  // "</p>": its "<" and ">" pair up
        continue;
      }
    }
    if (last == '\'' && quotes % 2 == 1) {
      --quotes;
      --end;
      continue;
    }
    if (const int k = kind(kOpeners, last); k >= 0) {
      ++unopened[k];  // opens the text after the value
      --end;
      continue;
    }
    const int k = kind(kClosers, last);
    if (k < 0 || unopened[k] <= 0) break;
    --unopened[k];
    --end;
  }
  return end;
}

// One cookie pair from `at`: "name=value" with a quoted value up to its
// closing quote ('\"' inside a JSON string), or with a value of the
// characters a cookie value may hold up to ";", a blank or any other
// character, less what closes the text around it; or a lone attribute
// ("HttpOnly").
size_t CookiePairEnd(const QuotedText &text, size_t at) {
  const size_t nameEnd = ValueRunEnd(text, at, IsCookieNameChar);
  if (nameEnd > at && nameEnd < text.size() && text[nameEnd] == '=' && IsQuoteAt(text, nameEnd + 1))
    return QuotedEnd(text, nameEnd + 1);
  return UnquotedPairEnd(text, at, ValueRunEnd(text, at, IsCookieChar));
}

// Cookie pairs joined by ";" (and blanks), up to the last pair's end.
size_t CookiesEnd(const QuotedText &text, size_t at) {
  size_t end = at;
  for (;;) {
    const size_t pair = CookiePairEnd(text, at);
    if (pair == at) break;
    end = pair;
    if (pair >= text.size() || text[pair] != ';') break;
    at = SkipBlanks(text, pair + 1);
  }
  return end;
}

// Where a header stands decides where its value ends.
enum class Place {
  kLine,      // starts a line: the value is the rest of the line
  kInString,  // starts a JSON string or follows an escaped line break in one
  kInText,    // inside a sentence: the value alone
};

Place PlaceOf(const QuotedText &text, size_t nameStart) {
  size_t before = nameStart;
  while (before > 0 && IsBlank(text[before - 1])) --before;
  if (before == 0 || IsLineEnd(text[before - 1])) return Place::kLine;
  if (text.EscapedLineBreakBefore(before)) return Place::kInString;
  if (text[before - 1] == '"' && !text.IsEscaped(before - 1)) return Place::kInString;
  return Place::kInText;
}

bool IsLineEndInStringAt(const QuotedText &text, size_t at) {
  return IsLineEnd(text[at]) || text.IsEscapeAt(at, "rn");
}

// The end of a header line's value: the line's end; in a JSON string also
// an escaped line break or the string's end, whichever comes first. Reads
// no further than that end.
size_t LineEnd(const QuotedText &text, size_t at, Place place) {
  if (place == Place::kInString) return text.EndOfString(at, '"', false, IsLineEndInStringAt).at;
  return RunEnd(text, at, [](char c) { return !IsLineEnd(c); });
}

// The mask as a value's whole in a sentence: not glued to a letter or a
// digit (which no masked value is followed by), save a header's name.
bool IsMaskedValueAt(const QuotedText &text, size_t at) {
  if (text.Text().compare(at, kMaskLength, kMask) != 0) return false;
  const size_t after = at + kMaskLength;
  size_t separator = 0;
  return after >= text.size() || !IsWordChar(text[after]) || HeaderAt(text, after, &separator);
}

// The masked span [*from, *to) of a secret header's value starting at
// `value` (of a "Name=value" pair when `pair`), or false when the value is no
// secret: prose after the word "Authorization:" or "Cookie:" in a sentence,
// or nothing.
bool HeaderValueSpan(const QuotedText &text, size_t value, ValueKind kind, Place place, bool pair,
                     size_t *from, size_t *to) {
  if (value >= text.size()) return false;
  if (text.IsNestedQuoteAt(value)) {
    // A value quoted inside a JSON string: its content (on its line, in a
    // sentence).
    *from = value + 2;
    *to = text.EndOfString(*from, '"', true, place == Place::kInText ? IsLineEndAt : nullptr).at;
    return *to > *from;
  }
  if (place != Place::kInString && (text[value] == '"' || text[value] == '\'')) {
    // A quoted value: its content, up to the closing quote on that line;
    // without one, what follows the quote.
    const StringEnd close = text.EndOfString(value + 1, text[value], false, IsLineEndAt);
    if (close.quote > 0) {
      *from = value + 1;
      *to = close.at;
      return *to > *from;
    }
    ++value;
  }
  // In a sentence, a value masked already is the mask alone when no letter
  // or digit is glued to it ("Authorization: ***." of "Digest a=\"b\"."),
  // or a header of its own: masking a masked text changes nothing. At a
  // line's start the line is the value, as before.
  if (place == Place::kInText && IsMaskedValueAt(text, value)) {
    *from = value;
    *to = value + kMaskLength;
    return true;
  }
  const size_t wordEnd = ValueRunEnd(text, value, IsTokenChar);
  const std::string word = text.Text().substr(value, wordEnd - value);
  // A scheme: a known one, or a scheme's name before a credential
  // ("SharedKey a:b").
  const size_t next = SkipBlanks(text, wordEnd);
  const bool scheme =
      kind == ValueKind::kCredentials && IsSchemeName(word) &&
      (IsAuthScheme(word) || IsCredential(text.Text().substr(next, RunEnd(text, next, IsTokenChar) - next)));
  // Only a sentence can hold prose after the name: a header line's value
  // (at a line's start, or in a JSON string) is a value whatever its letters.
  if (place == Place::kInText && kind != ValueKind::kToken && !scheme && !IsCredential(word)) return false;
  *from = value;
  if (place != Place::kInText)
    *to = LineEnd(text, value, place);
  else if (scheme)
    *to = CredentialsEnd(text, wordEnd);
  else if (kind == ValueKind::kCookies && !pair)
    *to = CookiesEnd(text, value);
  else
    *to = wordEnd;
  return *to > *from;
}

// Secret headers wherever they stand: "Name: value" and "Name=value", the
// name in any case with blanks around it, at a line's start, after an
// escaped line break inside a JSON string, or quoted in a sentence ("401
// Unauthorized: Authorization: Bearer x (expired)"). The value alone becomes
// "***": at a line's start up to the end of that line (of the header line
// inside a JSON string); inside a sentence up to the value's own end.
std::string MaskHeaders(const std::string &raw) {
  const QuotedText text(raw);
  std::string out;
  size_t copied = 0;
  size_t i = 0;
  while (i < text.size()) {
    bool found = false;
    size_t from = 0, to = 0, separator = 0;
    if (const SecretHeader *header = HeaderAt(text, i, &separator)) {
      const size_t value = SkipBlanks(text, separator + 1);
      // "Name=value" is a pair in a text, never a header line: its value
      // ends where a query's or a form's value does.
      const bool pair = text[separator] == '=';
      const Place place = pair ? Place::kInText : PlaceOf(text, i);
      found = HeaderValueSpan(text, value, header->kind, place, pair, &from, &to);
      if (found) {
        out.append(raw, copied, from - copied);
        if (text[separator] == ':' && from == separator + 1) out += ' ';
      }
    }
    if (!found) {
      ++i;
      continue;
    }
    out += kMask;
    copied = i = to;
  }
  out.append(raw, copied, std::string::npos);
  return out;
}

// --- URLs, forms and JSON ---

// scheme://user:password@host -> scheme://***@host
std::string MaskUserInfo(const std::string &text) {
  std::string out;
  size_t from = 0;
  for (;;) {
    const size_t scheme = text.find("://", from);
    if (scheme == std::string::npos) break;
    const size_t authority = scheme + 3;
    size_t end = authority;
    while (end < text.size() && !std::strchr("/?#", text[end]) && !IsSpace(text[end]) &&
           text[end] != '"' && text[end] != '\'')
      ++end;
    // The last "@" of the authority: user info stands before it.
    size_t at = end;
    while (at > authority && text[at - 1] != '@') --at;
    out += text.substr(from, authority - from);
    if (at > authority) {
      --at;
      out += kMask;
      out += text.substr(at, end - at);
    } else {
      out += text.substr(authority, end - authority);
    }
    from = end;
  }
  out += text.substr(from);
  return out;
}

// Names that carry a secret whatever stands around them.
bool IsStrongSecretName(const std::string &lower) {
  for (const char *tail : {"token", "secret", "password", "signature", "_sig", "-sig"})
    if (EndsWith(lower, tail)) return true;
  for (const char *exact : {"pwd", "passwd", "api_key", "apikey"})
    if (lower == exact) return true;
  return false;
}

// Names that are also everyday words ("my key=notes.txt", "error code=5"):
// secrets in a query, or in a form body of more than one pair.
bool IsWordSecretName(const std::string &lower, bool codes) {
  if (codes && EndsWith(lower, "code")) return true;
  for (const char *exact : {"pass", "key", "sig"})
    if (lower == exact) return true;
  return false;
}

// Names of query, form and JSON members that carry secrets. With `codes`
// false a "...code" name is no secret: in a JSON body it is an error code.
bool IsSecretName(const std::string &name, bool codes) {
  const std::string lower = Lower(name);
  return IsStrongSecretName(lower) || IsWordSecretName(lower, codes) || IsSecretHeader(lower);
}

// Ends a URL or form value: separators of a query, of a header line and of a
// text.
bool EndsValue(char c) {
  return c == '&' || c == '#' || c == ';' || c == '"' || c == '\'' || c == '<' || c == '>' ||
         IsSpace(c);
}

// Where a query's or a form's value starting at a position ends: at a
// separator, or at an escaped quote ('\"' inside a JSON string, or "\'"),
// whose backslash is the quote's: masked, it would leave the quote ending
// a quoted text ("\\" is a backslash of the value). Asked for positions in
// rising order, as a scan meets the values: the end found last is the end
// of every position before it, so the text is read once however many names
// share one long value ("?a=?a=?a=...").
class ValueEnds {
 public:
  explicit ValueEnds(const QuotedText &text) : text_(text) {}
  size_t From(size_t from) {
    if (from < from_ || from > end_) {
      from_ = end_ = from;
      while (end_ < text_.size() && !EndsValue(text_[end_]) && !text_.IsEscapeAt(end_, "\"'"))
        ++end_;
    }
    return end_;
  }

 private:
  const QuotedText &text_;
  size_t from_ = 1;  // no value end stands in [from_, end_)
  size_t end_ = 0;
};

// "&name=" follows at `at`: the value before it belongs to a form body.
bool PairFollows(const QuotedText &text, size_t at) {
  if (at >= text.size() || text[at] != '&') return false;
  size_t nameEnd = at + 1;
  while (nameEnd < text.size() && IsNameChar(text[nameEnd])) ++nameEnd;
  return nameEnd > at + 1 && nameEnd < text.size() && text[nameEnd] == '=';
}

// name=value pairs with a secret name -> name=***: in a query or fragment
// (after "?", "&" or "#"; a fragment carries tokens the way a query does),
// and in a form body (a pair at the text's start or after a blank). A form
// pair whose name is an everyday word counts only when another pair follows
// it, so a file named "my key=notes.txt" stays whole.
std::string MaskQueryValues(const std::string &raw) {
  const QuotedText text(raw);
  ValueEnds valueEnds(text);
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const bool inQuery = i > 0 && (text[i - 1] == '?' || text[i - 1] == '&' || text[i - 1] == '#');
    const bool inForm = i == 0 || IsSpace(text[i - 1]);
    if (!inQuery && !inForm) {
      out += text[i++];
      continue;
    }
    size_t nameEnd = i;
    while (nameEnd < text.size() && IsNameChar(text[nameEnd])) ++nameEnd;
    if (nameEnd == i || nameEnd >= text.size() || text[nameEnd] != '=') {
      out += text[i++];
      continue;
    }
    const size_t valueEnd = valueEnds.From(nameEnd + 1);
    if (valueEnd == nameEnd + 1 && valueEnd < text.size() && IsSpace(text[valueEnd])) {
      out += text[i++];  // "name= value": no value here
      continue;
    }
    const std::string lower = Lower(raw.substr(i, nameEnd - i));
    const bool secret = inQuery ? IsSecretName(lower, true)
                                : IsStrongSecretName(lower) ||
                                      (IsWordSecretName(lower, true) && PairFollows(text, valueEnd));
    if (!secret) {
      out += text[i++];
      continue;
    }
    out.append(raw, i, nameEnd + 1 - i);
    out += kMask;
    i = valueEnd;
  }
  return out;
}

// JSON white space between a member's name, its colon and its value: also
// escaped in JSON quoted inside a JSON string ("\n  ").
size_t SkipJsonSpace(const QuotedText &text, size_t at, bool escaped) {
  for (;;) {
    if (at < text.size() && IsSpace(text[at]))
      ++at;
    else if (escaped && text.IsEscapeAt(at, "rnt"))
      at += 2;
    else
      return at;
  }
}

// "name": "value" members of JSON text with a secret name -> "name": "***",
// with any white space (line breaks too) around the colon; also JSON quoted
// inside a JSON string (\"name\":\"value\").
std::string MaskJsonMembers(const std::string &raw) {
  const QuotedText text(raw);
  std::string out;
  size_t copied = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      ++i;
      continue;
    }
    const bool escaped = i > 0 && text.IsNestedQuoteAt(i - 1);
    const std::string quote = escaped ? "\\\"" : "\"";
    size_t nameEnd = i + 1;
    while (nameEnd < text.size() && IsNameChar(text[nameEnd])) ++nameEnd;
    const std::string name = raw.substr(i + 1, nameEnd - i - 1);
    size_t at = nameEnd;
    if (name.empty() || raw.compare(at, quote.size(), quote) != 0) {
      i = nameEnd;
      continue;
    }
    at = SkipJsonSpace(text, at + quote.size(), escaped);
    if (at >= text.size() || text[at] != ':') {
      i = at;
      continue;
    }
    at = SkipJsonSpace(text, at + 1, escaped);
    if (raw.compare(at, quote.size(), quote) != 0 || !IsSecretName(name, false)) {
      i = at;
      continue;
    }
    const size_t valueStart = at + quote.size();
    const size_t valueEnd = text.EndOfString(valueStart, '"', escaped).at;
    out.append(raw, copied, valueStart - copied);
    out += kMask;
    copied = i = valueEnd;
  }
  out.append(raw, copied, std::string::npos);
  return out;
}

}  // namespace

std::string HideSecrets(const std::string &text) {
  return MaskJsonMembers(MaskQueryValues(MaskUserInfo(MaskHeaders(text))));
}
