// The application-object tests run inside one KvApplication whose XDG
// folders (settings, runtime, data) are a temporary folder.
#include <gtest/gtest.h>

#include "common/program_logger.h"
#include "core/app/kv_application.h"
#include "tests/app/app_test_env.h"

XdgSandbox *g_sandbox = nullptr;
MemoryLogger *g_log = nullptr;

int main(int argc, char **argv) {
  XdgSandbox sandbox;
  g_sandbox = &sandbox;
  MemoryLogger log;
  g_log = &log;
  SetProgramLogger(&log);
  int result = 0;
  {
    KvApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Tarvok Inc");
    QCoreApplication::setApplicationName("Quillfern");
    QCoreApplication::setApplicationVersion("1.1.146");
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  SetProgramLogger(nullptr);
  return result;
}
