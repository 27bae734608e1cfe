#include "tests/kit/fakepellmoor/provider_token_auth.h"

#include <cstdlib>
#include <cstring>

#include "tests/kit/fakeprovider/fake_oauth_provider.h"

char *ProviderTokenAuth::ValidateCredentials(IProtocol_V2 *, const char *) {
  ++calls_;
  if (refuse_) return nullptr;
  const std::string document = "{\"results\":" + provider_.GrantWithoutBrowser() + "}";
  char *block = static_cast<char *>(std::calloc(kTokenBufferSize, 1));
  if (!block) return nullptr;
  std::memcpy(block, document.data(), std::min<size_t>(document.size(), kTokenBufferSize - 1));
  ++outstanding_;
  return block;
}

void ProviderTokenAuth::FreeMem(char *p) {
  if (!p) return;
  --outstanding_;
  std::free(p);
}
