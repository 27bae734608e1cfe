/*
 * Turns plug-in field lists into Qt forms and reads them back. BuildFieldGroups makes one Spoiler
 * section per group and fills it through BuildFieldForm, which lays out a label and an editor per
 * field, each editor named after its field key. CollectFieldValues walks the same JSON, finds each
 * editor by that key under a root widget and writes its entry over the field's "value" type, while
 * FillFieldValues takes such a collected list and sets the editors again. The type in "value"
 * ("string", "password", "string:a/b", "string;browse", "boolean") decides both which editor is
 * built and how its entry is read.
 */
#include "setup/field_forms.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <json/value.h>

#include <utility>
#include <vector>

#include "common/json_object.h"
#include "setup/profile_text.h"
#include "ui/widgets/color_widget.h"
#include "ui/widgets/spoiler.h"

namespace {

QString Utf8(const Json::Value &value) {
  // Anything other than a JSON string yields empty text.
  return value.isString() ? QString::fromStdString(value.asString()) : QString();
}

// "optional" of a group or field read as text, whatever JSON type it has.
std::string AsText(const Json::Value &value) {
  // "optional": false and "optional": "false" both read as "false"; a missing member reads as
  // empty text.
  if (value.isString()) return value.asString();
  if (value.isBool()) return value.asBool() ? "true" : "false";
  return std::string();
}

// The element's key and description: its first member whose value is an
// object. Members of other types (the "proxy_setting" text a saved option
// list carries beside a field) are skipped; false when there is none.
bool KeyAndField(const Json::Value &element, std::string *key, const Json::Value **field) {
  if (!element.isObject()) return false;
  // getMemberNames returns names in sorted order, so with several object members the
  // alphabetically first one is taken.
  for (const std::string &name : element.getMemberNames()) {
    if (!element[name].isObject()) continue;
    *key = name;
    *field = &element[name];
    return true;
  }
  return false;
}

std::string TypeOf(const Json::Value &field) {
  // Before collection "value" holds the field's type; after it, the entry, so a collected list can
  // no longer drive collection.
  return field["value"].isString() ? field["value"].asString() : std::string();
}

// rfind starting at position 0 can match only at the start: "string:a/b" starts with "string:".
bool StartsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

bool IsTextType(const std::string &type) {
  // "string;browse" fields are plain line edits too, so they are collected like "string".
  return type == "string" || type == "password" || StartsWith(type, "string;");
}

// Returns the editor placed in column 2 of `row`, or null for an unknown type, which leaves the
// label alone in its row.
QWidget *BuildEditor(const QString &key, const std::string &type, const Json::Value &field,
                     QWidget *container, QGridLayout *grid, int row) {
  const QString def = Utf8(field["default"]);
  const bool readOnly = field["read_only"].isBool() && field["read_only"].asBool();
  if (type == "string" || type == "password") {
    auto *edit = new QLineEdit(container);
    edit->setObjectName(key);
    if (type == "password") edit->setEchoMode(QLineEdit::Password);
    if (!def.isEmpty()) edit->setText(def);
    edit->setEnabled(!readOnly);
    grid->addWidget(edit, row, 2, 1, 1);
    return edit;
  }
  if (StartsWith(type, "string:")) {
    auto *choices = new QComboBox(container);
    choices->setObjectName(key);
    choices->setEditable(false);
    // substr(7) drops the "string:" prefix, so "string:a/b" offers the entries "a" and "b".
    choices->addItems(QString::fromStdString(type.substr(7)).split('/'));
    if (!def.isEmpty()) {
      // A default that is not among the choices leaves the first entry selected.
      const int index = choices->findText(def);
      if (index >= 0) choices->setCurrentIndex(index);
    }
    choices->setEnabled(!readOnly);
    grid->addWidget(choices, row, 2, 1, 1);
    return choices;
  }
  if (StartsWith(type, "string;")) {
    const std::string tail = type.substr(7);
    auto *cell = new QHBoxLayout();
    auto *edit = new QLineEdit(container);
    edit->setObjectName(key);
    if (!def.isEmpty()) edit->setText(def);
    cell->addWidget(edit);
    if (tail == "browse") {
      auto *button = new QPushButton(QApplication::translate("QApplication", "Browse"), container);
      // The button is named key + "_browse", so "key_file" gets "key_file_browse", the name
      // AuthTemplate wires to its browse handler.
      button->setObjectName(key + "_" + QString::fromStdString(tail));
      button->setAutoDefault(false);
      button->setDefault(false);
      cell->addWidget(button);
    }
    grid->addLayout(cell, row, 2, 1, 1);
    return edit;
  }
  if (type == "boolean") {
    auto *check = new QCheckBox(container);
    check->setObjectName(key);
    const Json::Value &d = field["default"];
    // The default may be a JSON boolean or the text "true"; anything else leaves the box
    // unchecked.
    if (d.isBool()) check->setChecked(d.asBool());
    else if (d.isString()) check->setChecked(d.asString() == "true");
    check->setEnabled(!readOnly);
    grid->addWidget(check, row, 2, 1, 1);
    return check;
  }
  return nullptr;  // a label alone
}

}  // namespace

QWidget *BuildFieldForm(const Json::Value &fields, QWidget *parent) {
  // The outer grid has no margins and fills the container; the inner grid adds 9-pixel margins and
  // nothing is placed in its column 1, which leaves a gap between label and editor.
  auto *container = new QColorWidget(parent);
  auto *outer = new QGridLayout(container);
  outer->setSpacing(0);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *grid = new QGridLayout();
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(9);
  grid->setContentsMargins(9, 9, 9, 9);
  outer->addLayout(grid, 0, 0);
  // A group without a "data" array still gets an empty container, so its section has content.
  if (!fields.isArray()) return container;
  int row = 0;
  for (const Json::Value &element : fields) {
    std::string key;
    const Json::Value *field = nullptr;
    if (!KeyAndField(element, &key, &field)) continue;
    if (!field->isMember("value") || !field->isMember("label")) continue;
    grid->addWidget(new QLabel(Utf8((*field)["label"]), container), row, 0, 1, 1);
    BuildEditor(QString::fromStdString(key), TypeOf(*field), *field, container, grid, row);
    // The row advances only for fields that were laid out, so skipped elements leave no blank
    // rows.
    ++row;
  }
  return container;
}

// Each group takes two positions (header, then content area), so two groups inserted from 0 return
// 4.
int BuildFieldGroups(QWidget *parent, QVBoxLayout *layout, const QString &fieldList, int position) {
  const JsonObject list(fieldList.toUtf8().constData());
  const Json::Value &groups = list.Node();
  if (!groups.isArray()) return position;
  for (const Json::Value &group : groups) {
    if (!group.isObject()) continue;
    auto *section = new Spoiler(parent, false);
    layout->insertWidget(position++, section);
    QWidget *form = BuildFieldForm(group["data"], parent);
    // The form takes its group's name as its object name.
    form->setObjectName(Utf8(group["name"]));
    auto *content = new QVBoxLayout();
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(form);
    section->SetContentLayout(content);
    section->SetTitle(Utf8(group["name"]));
    layout->insertWidget(position++, section->ContentArea());
    // Opened once its content is in place, so the animation knows its height.
    if (AsText(group["default_visible"]) == "expanded") section->Expand();
  }
  return position;
}

QString CollectFieldValues(QWidget *root, const QString &fieldList, bool askForMissing) {
  // The list is parsed and changed in place, so the result keeps the groups' shape, names and
  // labels.
  JsonObject list(fieldList.toUtf8().constData());
  Json::Value &groups = list.Node();
  // Text that parses but is not an array comes back as compact JSON with nothing collected.
  if (!groups.isArray()) return QString::fromStdString(CompactText(list));
  for (Json::Value &group : groups) {
    if (!group.isObject() || !group["data"].isArray()) continue;
    // A field can be required only inside a group whose "optional" reads "false"; a group without
    // "optional" counts as optional.
    const bool requiredGroup = AsText(group["optional"]) == "false";
    for (Json::Value &element : group["data"]) {
      std::string key;
      const Json::Value *found = nullptr;
      if (!KeyAndField(element, &key, &found)) continue;
      Json::Value &field = element[key];
      const std::string type = TypeOf(field);
      const QString name = QString::fromStdString(key);
      if (IsTextType(type)) {
        auto *edit = root->findChild<QLineEdit *>(name);
        if (!edit) continue;
        const QString text = edit->text();
        const bool optional = field["optional"].isBool() && field["optional"].asBool();
        // With group "optional": "false", a "user" field with no "optional" and an empty edit, the
        // user is told "Please input" with that field's label, and the empty result tells the
        // caller to stop.
        if (askForMissing && text.isEmpty() && !optional && requiredGroup) {
          QMessageBox box(QMessageBox::Information,
                          QApplication::translate("QApplication", "Mossleaf"),
                          QApplication::translate("QApplication", "Please input %1.")
                              .arg(Utf8(field["label"])),
                          QMessageBox::Ok, root);
          box.setTextFormat(Qt::PlainText);
          box.exec();
          return QString();
        }
        field["value"] = text.toStdString();
      } else if (StartsWith(type, "string:")) {
        if (auto *choices = root->findChild<QComboBox *>(name))
          field["value"] = choices->currentText().toStdString();
      } else if (type == "boolean") {
        // Check boxes are stored as JSON booleans, not as text.
        if (auto *check = root->findChild<QCheckBox *>(name)) field["value"] = check->isChecked();
      }
    }
  }
  return QString::fromStdString(CompactText(list));
}

void FillFieldValues(QWidget *root, const QString &collectedList) {
  const JsonObject list(collectedList.toUtf8().constData());
  const Json::Value &groups = list.Node();
  if (!groups.isArray()) return;
  // Values are gathered first so each editor kind can be filled in its own pass, in the order
  // given in the header.
  std::vector<std::pair<QString, Json::Value>> values;
  for (const Json::Value &group : groups) {
    if (!group.isObject() || !group["data"].isArray()) continue;
    for (const Json::Value &element : group["data"]) {
      std::string key;
      const Json::Value *field = nullptr;
      if (KeyAndField(element, &key, &field)) values.emplace_back(QString::fromStdString(key), (*field)["value"]);
    }
  }
  for (const auto &entry : values)
    if (auto *check = root->findChild<QCheckBox *>(entry.first))
      if (entry.second.isBool()) check->setChecked(entry.second.asBool());
  for (const auto &entry : values)
    if (auto *choices = root->findChild<QComboBox *>(entry.first)) {
      const int index = choices->findText(Utf8(entry.second));
      // A value not among the choices keeps the current entry.
      if (index >= 0) choices->setCurrentIndex(index);
    }
  for (const auto &entry : values)
    if (auto *edit = root->findChild<QLineEdit *>(entry.first))
      if (entry.second.isString()) edit->setText(Utf8(entry.second));
}
