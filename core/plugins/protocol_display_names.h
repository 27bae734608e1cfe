#pragma once
// The display names of the storages the program knows, by protocol id text.
#include <QString>
#include <map>
#include <string>

// The fixed table of protocol id text -> display name. Read-only; any thread.
const std::map<std::string, QString> &ProtocolDisplayNames();

// The display name of a plug-in's whole id text ("ftp;ftps;ad_ftp"): the row
// of the whole text, else the row of the first of its ";"-separated ids that
// the table holds. False when no row fits.
bool FindDisplayName(const std::string &ids, QString *name);

// The first ";"-separated id of an id text ("skydrive" of "skydrive;skerrow").
std::string FirstProtocolId(const std::string &ids);
