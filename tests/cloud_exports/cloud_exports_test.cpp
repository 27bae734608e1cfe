// The cloud plug-in libraries, each loaded with dlopen as the host loads it,
// against one table of the answers in which they differ: SetQuota, and what
// BindLogger does with a null logger (refused, the logger bound before stays;
// or kept, so the library logs nothing more).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/aerror.h"
#include "contract/exports.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/conformance/plugin_library.h"
#include "tests/kit/memory_logger.h"

namespace {

// Something each library logs, without a request to the outside: a refused
// id, a sign-in without a host, or (skerrow, which logs nothing before its
// first request) a sign-in whose request finds no server on 127.0.0.1.
enum class Trigger { UnsafeId, ConnectWithoutHost, ConnectToNowhere };

struct ExportCase {
  const char *name;
  const char *library;
  int setQuota;             // what SetQuota(1, 2) answers
  bool bindNullAnswer;      // what BindLogger(null) answers
  bool nullLoggerSilences;  // after BindLogger(null) nothing reaches the logger bound before
  Trigger trigger;
};

const ExportCase kCases[] = {
    {"vessora", QF_VESSORA_LIBRARY, NOT_SUPPORTED, false, false, Trigger::UnsafeId},
    {"pellmoor", QF_PELLMOOR_LIBRARY, SUCCESS, true, true, Trigger::UnsafeId},
    {"fennick", QF_FENNICK_LIBRARY, NOT_SUPPORTED, false, false, Trigger::ConnectWithoutHost},
    {"skerrow", QF_SKERROW_LIBRARY, SUCCESS, false, false, Trigger::ConnectToNowhere},
    {"skerrowbiz", QF_SKERROWBIZ_LIBRARY, SUCCESS, false, false, Trigger::ConnectToNowhere},
    {"lantry", QF_LANTRY_LIBRARY, SUCCESS, false, false, Trigger::ConnectWithoutHost},
    {"box", QF_BOX_LIBRARY, SUCCESS, false, false, Trigger::ConnectWithoutHost},
};

class CloudExports : public testing::TestWithParam<ExportCase> {
 protected:
  static void SetUpTestSuite() {
    // Port 9 on loopback: nothing listens, the connection is refused at once.
    setenv("QF_CLOUD_ENDPOINTS",
           "{\"skerrow.discovery\":\"http://127.0.0.1:9\",\"skerrow.personal\":\"http://127.0.0.1:9\"}",
           1);
  }
  static void TearDownTestSuite() { unsetenv("QF_CLOUD_ENDPOINTS"); }
};

// How many lines the trigger of `c` adds to the logger.
size_t LinesOfTrigger(const ExportCase &c, const PluginExports &e, MemoryLogger &logger) {
  IProtocol_V2 *object = nullptr;
  if (!e.GetProtocol("", nullptr, &object) || !object) return 0;
  const size_t before = logger.Lines().size();
  TokenAuth auth;
  _FS_FILE_V2 record;
  switch (c.trigger) {
    case Trigger::UnsafeId:
      object->GetFileInfo("../x", &record, nullptr);
      break;
    case Trigger::ConnectWithoutHost:
      object->Connect(nullptr, "{}");
      break;
    case Trigger::ConnectToNowhere:
      object->Connect(&auth, "{}");
      break;
  }
  object->Release();
  return logger.Lines().size() - before;
}

TEST_P(CloudExports, SetQuotaAndANullLoggerAnswerAsTheirPluginSays) {
  const ExportCase &c = GetParam();
  PluginExports e;
  std::string error;
  ASSERT_TRUE(LoadPlugin(c.library, &e, &error)) << error;

  IProtocol_V2 *object = nullptr;
  ASSERT_TRUE(e.GetProtocol("", nullptr, &object));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->SetQuota(1, 2), c.setQuota);
  object->Release();

  MemoryLogger logger;
  ASSERT_TRUE(e.BindLogger(&logger));
  ASSERT_GT(LinesOfTrigger(c, e, logger), 0u) << "a logger that is bound sees the trigger";
  EXPECT_EQ(e.BindLogger(nullptr), c.bindNullAnswer);
  const size_t after = LinesOfTrigger(c, e, logger);
  if (c.nullLoggerSilences)
    EXPECT_EQ(after, 0u) << "the null logger was kept";
  else
    EXPECT_GT(after, 0u) << "the null logger was refused and the bound one kept";
  e.UnbindLogger();
  EXPECT_EQ(LinesOfTrigger(c, e, logger), 0u) << "UnbindLogger forgets it";
}

INSTANTIATE_TEST_SUITE_P(Libraries, CloudExports, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ExportCase> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
