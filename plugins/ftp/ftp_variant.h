#pragma once
// What differs between the two deliverables built from this source: the
// protocol ids, the identity, the sign-in keys Connect reads, and the field
// tables. Everything else is the same code, decided at run time by the
// scheme of the server URL.
#include "common/json_object.h"

namespace ftp {

struct FtpVariant {
  bool sftpBuild;        // the sftp deliverable
  const char *ids;       // GetSupportProtocol / GetProtocolName
  const char *identity;  // given to IProtocolManager::SetName
};

const FtpVariant &FtpBuild();   // "ftp;ftps;ad_ftp", "ftp.dll_1.0.8.0"
const FtpVariant &SftpBuild();  // "sftp", "sftp.dll_1.0.8.0"

// The sign-in field list (one group "Connect Information").
JsonObject AuthFieldList(const FtpVariant &variant);
// The option field list (groups "Options" and "Proxy").
JsonObject OptionFieldList(const FtpVariant &variant);

}  // namespace ftp
