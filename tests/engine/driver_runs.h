#pragma once
// Whole runs of the benchmark driver (ChildSync) over one history, its state
// folder: what a run printed and logged, and what the history keeps of the
// target folders where uploads may have left something of ours.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/child_sync.h"
#include "tests/engine/local_tree.h"

// What a finished run of the driver printed, and what it logged.
struct DriverRun {
  bool exited = false;  // with status 0
  std::string printed;  // its standard output and error
  std::string log;      // the lines it added to the program's log
  std::string output;   // what it printed, followed by all the logs
  bool Ok() const { return exited && output.find(" ok=1") != std::string::npos; }
  // "copied=N" of its line of figures, or -1.
  long Copied() const {
    const size_t at = output.find("copied=");
    return at == std::string::npos ? -1 : std::atol(output.c_str() + at + 7);
  }
  // A figure of its line of figures ("problems", "failed", ...), or -1.
  long Figure(const std::string &name) const {
    const size_t line = printed.find("copied=");
    if (line == std::string::npos) return -1;
    const std::string figures = " " + printed.substr(line, printed.find('\n', line) - line);
    const size_t at = figures.find(" " + name + "=");
    return at == std::string::npos ? -1 : std::atol(figures.c_str() + at + name.size() + 2);
  }
  // The printed lines holding `text` (the report's rows are printed one a
  // line after the figures), and the run's log lines holding it.
  std::vector<std::string> LinesHolding(const std::string &text) const { return Holding(printed, text); }
  std::vector<std::string> LogLinesHolding(const std::string &text) const { return Holding(log, text); }

 private:
  static std::vector<std::string> Holding(const std::string &all, const std::string &text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < all.size();) {
      size_t end = all.find('\n', at);
      if (end == std::string::npos) end = all.size();
      const std::string line = all.substr(at, end - at);
      if (line.find(text) != std::string::npos) lines.push_back(line);
      at = end + 1;
    }
    return lines;
  }
};

// The log files the driver wrote into its state folder (one a day), one
// after the other.
inline std::string DriverLogs(const std::string &state) {
  std::vector<std::string> files;
  std::error_code none;
  for (const auto &entry : std::filesystem::directory_iterator(state + "/log", none))
    files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  std::string logs;
  for (const std::string &file : files) logs += ReadFile(file);
  return logs;
}

// Runs the driver to its end, its output into the file `output`.
inline DriverRun RunDriver(const std::vector<std::string> &words, const std::string &output,
                           const std::string &state) {
  const size_t logged = DriverLogs(state).size();
  ChildSync child(words, output);
  DriverRun run;
  run.exited = child.Wait();
  run.printed = ReadFile(output);
  const std::string logs = DriverLogs(state);
  run.log = logs.size() > logged ? logs.substr(logged) : std::string();
  run.output = run.printed + logs;
  return run;
}

// The rows of the query `select` (two columns at most) on the driver's
// history, the second column "" where there is none; a history that cannot
// be read fails the test.
inline std::vector<std::pair<std::string, std::string>> HistoryRows(const std::string &state,
                                                                    const char *select) {
  std::vector<std::pair<std::string, std::string>> rows;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "driver history");
    db.setDatabaseName(QString::fromStdString(state + "/QuillfernBench.dat"));
    EXPECT_TRUE(db.open()) << "the history cannot be opened";
    QSqlQuery query(db);
    EXPECT_TRUE(query.exec(QString::fromUtf8(select))) << select;
    while (query.next())
      rows.emplace_back(query.value(0).toString().toStdString(),
                        query.value(1).isValid() ? query.value(1).toString().toStdString() : "");
    query.finish();
    db.close();
  }
  QSqlDatabase::removeDatabase("driver history");
  return rows;
}

// The target folders the history remembers for leftovers.
inline std::vector<std::string> RememberedFolders(const std::string &state) {
  std::vector<std::string> folders;
  for (const auto &row : HistoryRows(state, "select folder from leftover"))
    folders.push_back(row.first);
  return folders;
}

// The notes the history keeps with them, as (folder, note).
inline std::vector<std::pair<std::string, std::string>> LeftoverNotes(const std::string &state) {
  return HistoryRows(state, "select folder, note from leftovernote");
}
