/*
 * Builds the webdav plug-in's two field descriptions as JSON arrays of groups: DavAuthFields gives
 * the credential form's one "Connect Information" group, and DavOptionFields gives the "Options"
 * switches followed by the "Proxy" group. Each group comes from MakeFieldGroup with a title, two
 * flags and its AddFieldDescriptor entries. The key strings (url, user, password, proxy_host and
 * the rest) are the names the protocol object reads back, so renaming one here breaks its reader.
 */
#include "plugins/webdav/dav_fields.h"

#include "plugins/ftp/fields/field_descriptor.h"

JsonObject DavAuthFields() {
  // Starts as an empty JSON array; each Append adds one group, in display order.
  JsonObject groups("[]");
  groups.Append(MakeFieldGroup(
      "Connect Information", true, false,
      {AddFieldDescriptor("url", "string", "URL", "http://host", false, false),
       AddFieldDescriptor("port", "string", "Port", nullptr, false, true),
       AddFieldDescriptor("ssl", "boolean", "SSL", nullptr, false, false),
       AddFieldDescriptor("user", "string", "User", nullptr, false, true),
       AddFieldDescriptor("password", "password", "Password", nullptr, false, true)}));
  return groups;
}

JsonObject DavOptionFields() {
  JsonObject groups("[]");
  groups.Append(MakeFieldGroup(
      "Options", true, false,
      {AddFieldDescriptor("use_server_time", "boolean", "Use server time for files/folders",
                          nullptr, false, false),
       AddFieldDescriptor("sharepoint", "boolean", "MS SharePoint Server", nullptr, false, false),
       AddFieldDescriptor("try_utf-8", "boolean", "Attempt converting non-UTF-8 files to UTF-8",
                          nullptr, false, false)}));
  // The proxy group passes MakeFieldGroup's two flags the other way round from "Options". Its type
  // string lists the choices after the colon, separated by "/".
  groups.Append(MakeFieldGroup(
      "Proxy", false, true,
      {AddFieldDescriptor("proxy_type", "string:None/SOCKS4/SOCKS5/HTTP with TUNNEL/HTTP without TUNNEL",
                          "Type", nullptr, false, false),
       AddFieldDescriptor("proxy_host", "string", "Host", nullptr, false, false),
       AddFieldDescriptor("proxy_port", "string", "Port", nullptr, false, false),
       AddFieldDescriptor("proxy_user", "string", "User", nullptr, false, false),
       AddFieldDescriptor("proxy_password", "password", "Password", nullptr, false, false)}));
  return groups;
}
