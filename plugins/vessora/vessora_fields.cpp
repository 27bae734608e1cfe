// The sign-in window and the option groups of the vessora plug-in.
#include "plugins/frame/cloud_exports.h"
#include "plugins/frame/option_fields.h"
#include "plugins/vessora/vessora.h"

std::string VessoraAuthFields() { return WebLoginFields("vessora", 780, 480, "Vessora Login"); }

std::string VessoraOptFields() {
  return OptionGroupsText(
      {OptionGroup("Options", "expanded", "false",
                   {AddOptionField("enable_move", "boolean", "Enable delete/rename/move folder")}),
       ProxyOptionGroup()});
}
