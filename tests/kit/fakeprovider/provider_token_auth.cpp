/*
 * Implements the host's credential service for tests, backed by the fake OAuth provider. Each
 * ValidateCredentials call is counted and its text recorded under mutex_, then answered with a
 * zeroed heap block holding the provider's fresh grant. The caller hands the block back through
 * FreeMem, and outstanding_ counts blocks not yet returned.
 */
#include "tests/kit/fakeprovider/provider_token_auth.h"

#include <json/json.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "tests/kit/fakeprovider/fake_oauth_provider.h"

namespace {

// "args"/"resource" of a request text; "" when it has none or is not JSON.
std::string RequestedResource(const std::string &request) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(request.data(), request.data() + request.size(), &root, &errors)) return "";
  // Any absent or non-object layer gives "", so the grant is asked for no resource.
  if (!root.isObject() || !root["args"].isObject() || !root["args"]["resource"].isString()) return "";
  return root["args"]["resource"].asString();
}

}  // namespace

char *ProviderTokenAuth::ValidateCredentials(IProtocol_V2 *, const char *request) {
  ++calls_;
  const std::string text = request ? request : "";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(text);
  }
  if (refuse_) return nullptr;
  const std::string document =
      "{\"results\":" + provider_.GrantWithoutBrowser(RequestedResource(text)) + "}";
  // calloc zeroes the block, and copying at most size-1 bytes keeps a terminating zero; a longer
  // document is cut short.
  char *block = static_cast<char *>(std::calloc(kTokenBufferSize, 1));
  if (!block) return nullptr;
  std::memcpy(block, document.data(), std::min<size_t>(document.size(), kTokenBufferSize - 1));
  ++outstanding_;
  return block;
}

void ProviderTokenAuth::FreeMem(char *p) {
  // Null pointers leave the outstanding count untouched.
  if (!p) return;
  --outstanding_;
  std::free(p);
}

std::vector<std::string> ProviderTokenAuth::RequestTexts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}
