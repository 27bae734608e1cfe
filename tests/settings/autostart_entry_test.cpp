// The autostart entry's Exec line: any program path runs as itself.
#include <gtest/gtest.h>

#include "ui/settings/autostart_entry.h"

namespace {

TEST(AutostartEntry, ExecLineQuotesAndEscapesThePath) {
  struct Case {
    QString program, exec;
  } cases[] = {
      {"/usr/bin/quillfern", R"("/usr/bin/quillfern" --tray)"},
      {"/opt/Quill fern/quillfern", R"("/opt/Quill fern/quillfern" --tray)"},
      // '"', '$' and '`' take a backslash inside the quotes, which the
      // string escape then doubles.
      {R"(/tmp/a"b$c`d/q)", R"("/tmp/a\\"b\\$c\\`d/q" --tray)"},
      {R"(/tmp/back\slash/q)", R"("/tmp/back\\\\slash/q" --tray)"},
      {"/tmp/100%/q", R"("/tmp/100%%/q" --tray)"},
      {"/tmp/new\nline/q", R"("/tmp/new\nline/q" --tray)"},
  };
  for (const Case &c : cases) EXPECT_EQ(AutostartExecLine(c.program), c.exec) << c.program.toStdString();
}

}  // namespace
