#pragma once
// The plug-in registry: every usable plug-in of a folder, by its whole id text.
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/plugins/protocol.h"

class QObject;
class ILogger;

class ProtocolRegistry {
 public:
  ProtocolRegistry() = default;
  ~ProtocolRegistry();
  ProtocolRegistry(const ProtocolRegistry &) = delete;
  ProtocolRegistry &operator=(const ProtocolRegistry &) = delete;

  // Loads every library of `folder` (sorted by name without regard to case),
  // hands each valid one `log` through BindLogger and registers it under its
  // id text; a later file with the same ids replaces the earlier one. The
  // QLibrary objects become children of `owner`. GUI thread, once, before any
  // reader.
  void Scan(const QString &folder, QObject *owner, ILogger *log);
  // The same for the libraries whose file names `wanted` accepts only (a
  // command that needs a few plug-ins loads no other).
  void Scan(const QString &folder, QObject *owner, ILogger *log,
            const std::function<bool(const QString &fileName)> &wanted);

  // The record registered under exactly `ids`, or null. Any thread after Scan.
  Protocol *Find(const std::string &ids) const;
  // A copy of the whole registry. Any thread after Scan.
  std::unordered_map<std::string, Protocol *> All() const;

 private:
  std::unordered_map<std::string, std::unique_ptr<Protocol>> records_;
};
