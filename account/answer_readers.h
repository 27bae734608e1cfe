#pragma once
// The account server's answers read into the client's records. Pure text
// work, safe from any thread; the requests themselves are KvCore's. A member
// of the wrong type, or a missing member a record needs, throws
// JSON_PARSE_FAILED.
#include <cstdint>
#include <deque>
#include <string>

#include "account/account_records.h"
#include "common/json_object.h"

// The body as a JSON object; anything else (also a body over 2 GiB) throws
// JSON_PARSE_FAILED.
JsonObject AnswerObject(const char *body, uint64_t length);

// The record of the running version ("version", "release_note_url",
// "download_url", "is_beta", "force_update").
VersionInfo ReadVersionAnswer(const JsonObject &answer);

// The newest version on offer when the answer names one ("version",
// "download_url" and "build" present) newer than `running`; else an empty
// record.
VersionInfo ReadLatestAnswer(const JsonObject &answer, const std::string &running);

// One page of the profile items: the "results" texts appended to *items, last
// first (the order the client keeps); answers the next page's URL ("" for
// none). A page that is not an object throws JSON_PARSE_FAILED.
std::string ReadItemsPage(const JsonObject &page, std::deque<std::string> *items);

// The first user of the answer's "results" into *account; false (the record
// untouched) when there is none.
bool ReadUserAnswer(const JsonObject &answer, AccountInfo *account);

// True when the answer is an account list ("results", an array) that is
// empty: the server knows no account for the token.
bool NamesNoAccount(const JsonObject &answer);

// The answer's "guid"; "" when it has none.
std::string ReadGuidAnswer(const JsonObject &answer);
