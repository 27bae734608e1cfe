#pragma once
// Stands in for the application object's "ShowError" slot: keeps every message
// that reached it through the queued call.
#include <QCoreApplication>
#include <QObject>
#include <QStringList>

class ErrorReceiver : public QObject {
  Q_OBJECT
 public:
  QStringList messages;

  // Runs the queued calls posted so far.
  void Deliver() { QCoreApplication::processEvents(); }

 public slots:
  void ShowError(const QString &message) { messages << message; }
};
