/*
 * Builds the sign-in descriptions of both deliverables through one helper, which puts the window's
 * width, height and title as text values under "params", next to the protocol name.
 */
#include "plugins/skerrow/skerrow_fields.h"

#include "common/json_object.h"

namespace {

std::string LoginFields(const char *protocol, const char *title) {
  JsonObject params;
  params.Set("width", "500");
  params.Set("height", "600");
  params.Set("title", title);
  JsonObject root;
  root.Set("protocol", protocol);
  root.Set("params", params);
  return root.ToString();
}

}  // namespace

std::string SkerrowAuthFields() { return LoginFields("skydrive;skerrow", "Skerrow Login"); }

std::string SkerrowBizAuthFields() { return LoginFields("skerrow4b", "Skerrow for Business Login"); }
