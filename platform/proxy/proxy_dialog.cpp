/*
 * Builds the modal proxy form from a ProxyChoice and reads the edited values back through Choice.
 * The combo box stores each ProxyChoice::Type as item data, so both selection and result go
 * through findData and currentData rather than row positions. UpdateFields runs once in the
 * constructor and again on every change of kind, and it enables host, port, user and password only
 * for HTTP and SOCKS 5.
 */
#include "platform/proxy/proxy_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

ProxyDialog::ProxyDialog(const ProxyChoice &choice, QWidget *parent)
    : QDialog(parent),
      type_(new QComboBox(this)),
      host_(new QLineEdit(this)),
      port_(new QSpinBox(this)),
      user_(new QLineEdit(this)),
      password_(new QLineEdit(this)) {
  setObjectName("ProxyDialog");
  setWindowTitle(tr("Proxy"));
  type_->setObjectName("ctlType");
  type_->addItem(tr("System settings"), ProxyChoice::System);
  type_->addItem(tr("No proxy"), ProxyChoice::None);
  type_->addItem(tr("HTTP"), ProxyChoice::Http);
  type_->addItem(tr("SOCKS 5"), ProxyChoice::Socks5);
  // A type that matches none of the four items gives findData -1, which leaves no selection;
  // Choice then reads 0, which is System.
  type_->setCurrentIndex(type_->findData(choice.type));
  host_->setObjectName("ctlHost");
  host_->setText(choice.host);
  port_->setObjectName("ctlPort");
  // The range admits 0, the value LoadProxyChoice uses for "no port".
  port_->setRange(0, 65535);
  port_->setValue(choice.port);
  user_->setObjectName("ctlUser");
  user_->setText(choice.user);
  password_->setObjectName("ctlPassword");
  password_->setEchoMode(QLineEdit::Password);
  password_->setText(choice.password);

  auto *form = new QFormLayout;
  form->addRow(tr("Proxy"), type_);
  form->addRow(tr("Host"), host_);
  form->addRow(tr("Port"), port_);
  form->addRow(tr("User"), user_);
  form->addRow(tr("Password"), password_);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  connect(type_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ProxyDialog::UpdateFields);
  UpdateFields();
}

ProxyChoice ProxyDialog::Choice() const {
  ProxyChoice choice;
  choice.type = static_cast<ProxyChoice::Type>(type_->currentData().toInt());
  // Only the host is trimmed; user and password are returned exactly as typed.
  choice.host = host_->text().trimmed();
  choice.port = port_->value();
  choice.user = user_->text();
  choice.password = password_->text();
  return choice;
}

void ProxyDialog::UpdateFields() {
  const int type = type_->currentData().toInt();
  // The fields for System and None are disabled but keep their text, and Choice still returns that
  // text.
  const bool own = type == ProxyChoice::Http || type == ProxyChoice::Socks5;
  for (QWidget *field : {static_cast<QWidget *>(host_), static_cast<QWidget *>(port_),
                         static_cast<QWidget *>(user_), static_cast<QWidget *>(password_)})
    field->setEnabled(own);
}
