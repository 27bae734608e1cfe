#pragma once
// The taskbar jump list: categories of link items (title, icon, target). Linux
// desktops have none, so this keeps the categories without showing them; the
// window fills it and the tests read it.
#include <QIcon>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

struct JumpListItem {
  enum class Type { Link };
  Type type = Type::Link;
  QString title;
  QIcon icon;
  QUrl target;
};

class JumpListCategory {
 public:
  explicit JumpListCategory(QString title) : title_(std::move(title)) {}
  QString Title() const { return title_; }
  void SetVisible(bool visible) { visible_ = visible; }
  bool IsVisible() const { return visible_; }
  void AddItem(JumpListItem item) { items_.push_back(std::move(item)); }
  const std::vector<JumpListItem> &Items() const { return items_; }

 private:
  QString title_;
  bool visible_ = false;
  std::vector<JumpListItem> items_;
};

class JumpList : public QObject {
  Q_OBJECT
 public:
  explicit JumpList(QObject *parent = nullptr) : QObject(parent) {}

  // A new, hidden category at the end; owned by the list. GUI thread.
  JumpListCategory *AddCategory(const QString &title) {
    categories_.push_back(std::make_unique<JumpListCategory>(title));
    return categories_.back().get();
  }
  const std::vector<std::unique_ptr<JumpListCategory>> &Categories() const { return categories_; }

 private:
  std::vector<std::unique_ptr<JumpListCategory>> categories_;
};
