// A process that migrates the history database in the folder given as its
// argument and prints every log line, so a test can kill it mid-way.
#include <QCoreApplication>

#include <cstdio>

#include "common/qt_formatting.h"
#include "core/history/file_db.h"
#include "core/history/history_store.h"
#include "contract/ilogger.h"

namespace {

class StdoutLogger final : public ILogger {
 public:
  void SetLevel(int) override {}
  int GetLevelMask() override { return 0x1F; }
  void Reserved() override {}
  void Write(int, const char *format, va_list *args) override {
    std::vfprintf(stdout, format, *args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  QCoreApplication app(argc, argv);
  app.setApplicationName("Quillfern");
  PrimeQtFormatting();
  StdoutLogger log;
  HistoryConfig config;
  config.dataDir = QString::fromLocal8Bit(argv[1]);
  config.oldDataDir = config.dataDir;
  config.log = &log;
  history::Configure(config);
  try {
    FileDB db("");
    return db.Migrated() ? 0 : 1;
  } catch (...) {
    return 3;
  }
}
