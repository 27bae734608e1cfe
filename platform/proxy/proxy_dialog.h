#pragma once
// The small proxy dialog: kind, host, port, user and password.
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QSpinBox>

#include "platform/proxy/proxy_settings.h"

class ProxyDialog : public QDialog {
  Q_OBJECT

 public:
  ProxyDialog(const ProxyChoice &choice, QWidget *parent);
  ProxyChoice Choice() const;

 private:
  void UpdateFields();

  QComboBox *type_;
  QLineEdit *host_;
  QSpinBox *port_;
  QLineEdit *user_;
  QLineEdit *password_;
};
