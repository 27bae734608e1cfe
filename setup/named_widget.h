#pragma once
// The forms of the set-up dialogs are built in code as the designer would
// build them: every widget and layout carries the object name the dialogs and
// their tests look it up by.
#include <QString>
#include <QWidget>
#include <utility>

// A new W(args..., parent) named `name`.
template <typename W, typename... Args>
W *NamedWidget(const char *name, QWidget *parent, Args &&...args) {
  auto *w = new W(std::forward<Args>(args)..., parent);
  w->setObjectName(QString::fromLatin1(name));
  return w;
}
