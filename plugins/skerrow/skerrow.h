#pragma once
// The storage object of the skerrow cloud drive, personal edition: the
// business object with item URLs under the personal base, one token for
// everything (no discovery, no service token) and its own account job.
// A refusal reloads both bearers from a fresh token.
#include "plugins/skerrow/skerrow_biz.h"

class Skerrow final : public SkerrowBiz {
 public:
  Skerrow(const char *name, IProtocolManager *manager, const char *identity);

  // "skydrive;skerrow": 0.
  int GetProtocolName(const char **out) override;
  // The root folder's id as the account job read it (caller-buffer rule); 22
  // for a null len or before Connect.
  int GetRootId(char *buf, unsigned *len) override;

  const char *ClassName() const override { return "Skerrow"; }
  // The personal base (the frame-wide setting may point it elsewhere).
  std::string ServiceBase(const ServiceState &state) const override;
  // base + "/items/" + id, or base + "/root".
  std::string BuildItemUrl(const ServiceState &state, const char *id) const override;

 protected:
  ~Skerrow() override = default;
  // Both bearers from the token, then the personal account job: 0, or the
  // job's 2 (6001 for an answer that is not JSON).
  int SignIn(const JsonObject &accountToken) override;
  // Both bearers from a fresh token: true when it is another token; the old
  // ones stay when none comes.
  bool Renew(std::string *why) override;
};
