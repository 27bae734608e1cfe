#pragma once
// Item ids of the cloud services go into URL paths and query texts
// unescaped: an id that could change what a URL addresses (or what a search
// query says) is refused before any request is made, and the refusal says
// why in words (the pending failure text, failure_text.h).
#include <string>

// True for a non-empty id free of "/", "?", "#", "%", quotes, backslashes,
// blanks and control bytes (below 0x20 and 0x7F). Pure.
bool IsSafeItemId(const std::string &id);

// Why IsSafeItemId refuses `id`, for the user: "the item id is empty", or
// 'the item id "a/b" holds "/", which no id of the service holds'; "" for a
// safe id. Pure.
std::string ItemIdRefusal(const std::string &id);

// The reason given for an empty id.
extern const char kEmptyItemIdText[];

// Logs the refusal of `id` with op and makes `why` the pending failure text:
// for ids of a plug-in's own form (an object path).
void RefuseItemId(const char *op, const std::string &id, const std::string &why);

// True when `id` is given and safe; otherwise the refusal is logged with op
// and its reason ("no item id was given" for a null id) becomes the pending
// failure text.
bool AcceptItemId(const char *op, const char *id);

// False, the refusal logged with op and its reason pending, for a name that
// cannot be an item's (IsUnsafeItemName: empty, ".", "..", "/" or NUL in it);
// true otherwise.
bool AcceptItemName(const char *op, const std::string &name);

// The id an operation addresses: `id`, or `root` for a null id (a null root:
// the operation needs an id), when `safe` accepts it; else "", the refusal
// logged with op and its reason pending as AcceptItemId leaves it.
std::string CheckedItemId(const char *op, const char *id, const char *root = nullptr,
                          bool (*safe)(const std::string &) = IsSafeItemId);
