/*
 * Builds the account button of the main window and the HTML its popup shows, then turns the
 * popup's posted events back into button state and handler calls. SetUser fills the button text
 * and the HTML. clicked opens a BalloonInfo, owned by this widget, just below the button. event()
 * unchecks the button on KvUserCloseEvent and passes the link of a KvUserLinkEvent to the handler
 * stored under that name.
 */
#include "ui/mainwindow/kv_user.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "account/kv_core.h"
#include "core/events/posted_events.h"
#include "ui/mainwindow/balloon_info.h"

KvUser::KvUser(QWidget *parent)
    : QWidget(parent), layout(new QHBoxLayout), button(new QToolButton) {
  button->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setArrowType(Qt::RightArrow);
  button->setCheckable(true);
  button->setChecked(false);
  layout->addWidget(button);
  layout->setContentsMargins(0, 0, 0, 0);
  setLayout(layout);
  connect(button, &QToolButton::clicked, this, &KvUser::clicked);
}

void KvUser::SetHandler(const std::string &name, std::function<void()> handler) {
  handlers[name] = std::move(handler);
}

void KvUser::SetUser(KvCore *core) {
  if (!core) return;
  // A "&" in the address would otherwise become a shortcut marker.
  QString email = QString::fromStdString(core->GetAccount().email);
  button->setText(email.replace(QLatin1Char('&'), QStringLiteral("&&")));
  button->adjustSize();
  adjustSize();
  // The rows come from the account server: escaped, so they show as text.
  QString popup;
  for (const InfoRow &row : core->GetInfoRows()) {
    // A row with an empty name shows only its value.
    if (!row.name.isEmpty()) popup += row.name.toHtmlEscaped() + QStringLiteral(" : ");
    popup += QStringLiteral("<span style=\"color: #337ab7;\">") + row.value.toHtmlEscaped() +
             QStringLiteral("</span><br/>");
  }
  // The link name "logout" is what SetHandler must register for this link to do anything.
  popup += QStringLiteral("<br/><a href=\"logout\">") + tr("Logout") + QStringLiteral("</a>");
  html = popup.toStdString();
}

void KvUser::clicked(bool checked) {
  // While a popup is open, a click neither turns the arrow nor opens another popup.
  if (BalloonInfo::OpenInstance()) return;
  button->setArrowType(checked ? Qt::DownArrow : Qt::RightArrow);
  if (!checked) return;
  const QPoint p = button->mapToGlobal(QPoint(0, 0));
  BalloonInfo::ShowBalloon(this, QString::fromStdString(html), QString(), p.x(),
                           p.y() + button->height());
}

void KvUser::linkActivated(QString link) {
  auto found = handlers.find(link.toStdString());
  // Unknown names and empty handlers are ignored.
  if (found != handlers.end() && found->second) found->second();
}

bool KvUser::event(QEvent *e) {
  if (KvUserCloseEvent::Is(e)) {
    if (button->isChecked()) {
      button->setChecked(false);
      button->setArrowType(Qt::RightArrow);
    }
  } else if (KvUserLinkEvent::Is(e)) {
    linkActivated(QString::fromStdString(static_cast<KvUserLinkEvent *>(e)->payload));
  }
  // The custom events still go on to QWidget::event after being handled.
  return QWidget::event(e);
}
