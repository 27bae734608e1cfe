// Forms built from plug-in field lists and the entries read back.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "common/json_object.h"
#include "setup/field_forms.h"
#include "tests/kit/modal_script.h"
#include "ui/widgets/spoiler.h"

namespace {

// One expanded, required group with one field of each kind: a string with a default, an optional
// string, a boolean defaulting to true, a password, and a read-only string with a default.
const char *const kConnect = R"([{"name":"Connect Information","default_visible":"expanded","optional":"false","data":[
  {"url":{"value":"string","label":"URL","default":"ftp://host","read_only":false,"optional":false}},
  {"port":{"value":"string","label":"Port","read_only":false,"optional":true}},
  {"ssl":{"value":"boolean","label":"SSL/TLS","default":true,"read_only":false,"optional":false}},
  {"password":{"value":"password","label":"Password","read_only":false,"optional":true}},
  {"server":{"value":"string","label":"Server","default":"fixed","read_only":true,"optional":false}}]}])";
// A collapsed, optional group. The tests expect "string:A/B" to give a combo box of the listed
// choices and ";browse" to add a button. ";other" adds nothing, "stringx" gets only its label, and
// an element with no "value" gets no row.
const char *const kOptions = R"([{"name":"Proxy","default_visible":"collapsed","optional":"true","data":[
  {"proxy_type":{"value":"string:None/SOCKS4/SOCKS5","label":"Type","default":"SOCKS5"}},
  {"charset":{"value":"string:Auto/UTF-8","label":"Charset"}},
  {"key_file":{"value":"string;browse","label":"Key"}},
  {"tail":{"value":"string;other","label":"Tail"}},
  {"odd":{"value":"stringx","label":"Odd"}},
  {"skipped":{"label":"No value"}},
  {"host":{"value":"string","label":"Host"}}]}])";

// Both groups built into one dialog, the second placed after the first by feeding back the
// position the first build returned.
struct Form {
  QDialog root;
  // The layout is parented to `root`, so the dialog owns it and deletes it.
  QVBoxLayout *layout = new QVBoxLayout(&root);
  int end = 0;
  Form() {
    // The last argument is the layout position to start at; the return is the position after the
    // group just built.
    end = BuildFieldGroups(&root, layout, kConnect, 0);
    end = BuildFieldGroups(&root, layout, kOptions, end);
  }
  template <typename W>
  W *Find(const char *name) {
    // Widgets are looked up by object name, which the tests expect to be the field key, or the key
    // plus "_browse" for a browse button.
    return root.findChild<W *>(name);
  }
};

// The "value" of field `key` of element `e` of group `g`.
const Json::Value &Value(const JsonObject &list, int g, int e, const char *key) {
  // Walks group `g`, its "data" array, element `e`, field `key`, then "value"; in a collected list
  // that member holds the entry.
  return list.Node()[g]["data"][e][key]["value"];
}

}  // namespace

TEST(FieldForms, BuildsOneSectionPerGroupWithItsEditors) {
  Form form;
  // Each group adds a header and then a content area, so two groups end at position 4.
  EXPECT_EQ(form.end, 4);
  // Each section header is followed directly by its content area, lists in order.
  auto *first = qobject_cast<Spoiler *>(form.layout->itemAt(0)->widget());
  auto *second = qobject_cast<Spoiler *>(form.layout->itemAt(2)->widget());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(form.layout->itemAt(1)->widget(), first->ContentArea());
  EXPECT_EQ(form.layout->itemAt(3)->widget(), second->ContentArea());
  // The header's tool button being checked follows the group's "default_visible".
  EXPECT_TRUE(first->findChild<QToolButton *>()->isChecked());    // "expanded"
  EXPECT_FALSE(second->findChild<QToolButton *>()->isChecked());  // "collapsed"
  // The section widget takes the group's "name" as its object name.
  EXPECT_NE(form.Find<QWidget>("Connect Information"), nullptr);

  EXPECT_EQ(form.Find<QLineEdit>("url")->text(), "ftp://host");
  EXPECT_EQ(form.Find<QLineEdit>("password")->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(form.Find<QCheckBox>("ssl")->isChecked());
  EXPECT_FALSE(form.Find<QLineEdit>("server")->isEnabled());
  EXPECT_EQ(form.Find<QComboBox>("proxy_type")->currentText(), "SOCKS5");
  EXPECT_EQ(form.Find<QComboBox>("charset")->currentText(), "Auto");
  auto *browse = form.Find<QPushButton>("key_file_browse");
  ASSERT_NE(browse, nullptr);
  // autoDefault off keeps Enter in the dialog from pressing the browse button.
  EXPECT_FALSE(browse->autoDefault());
  EXPECT_NE(form.Find<QLineEdit>("tail"), nullptr);
  EXPECT_EQ(form.Find<QPushButton>("tail_other"), nullptr);
  EXPECT_EQ(form.Find<QWidget>("odd"), nullptr);      // a label alone
  EXPECT_EQ(form.Find<QWidget>("skipped"), nullptr);  // no row at all
  QStringList labels;
  // Collects the label texts inside the Proxy section to show "odd" still has a label while
  // "skipped" has none.
  for (QLabel *label : form.Find<QWidget>("Proxy")->findChildren<QLabel *>()) labels << label->text();
  EXPECT_TRUE(labels.contains("Odd"));
  EXPECT_FALSE(labels.contains("No value"));
}

TEST(FieldForms, CollectsEntriesAsTextsAndJsonBooleans) {
  Form form;
  form.Find<QLineEdit>("url")->setText(QString::fromUtf8("ftp://hôst"));
  form.Find<QCheckBox>("ssl")->setChecked(false);
  form.Find<QComboBox>("proxy_type")->setCurrentText("None");
  // CollectFieldValues returns the field list as JSON text with each "value" replaced by the
  // entry; it is parsed back to read single members.
  const JsonObject auths(CollectFieldValues(&form.root, kConnect).toUtf8().constData());
  EXPECT_EQ(Value(auths, 0, 0, "url").asString(), "ftp://hôst");
  // Elements keep their order from kConnect, so "port" is element 1.
  EXPECT_EQ(Value(auths, 0, 1, "port").asString(), "");  // optional: accepted empty
  EXPECT_TRUE(Value(auths, 0, 2, "ssl").isBool());
  EXPECT_FALSE(Value(auths, 0, 2, "ssl").asBool());
  // A read-only field still gives back the default it showed.
  EXPECT_EQ(Value(auths, 0, 4, "server").asString(), "fixed");  // read-only, still collected
  const JsonObject opts(CollectFieldValues(&form.root, kOptions).toUtf8().constData());
  EXPECT_EQ(Value(opts, 0, 0, "proxy_type").asString(), "None");
  // With no editor, "odd" keeps its type text as its value.
  EXPECT_EQ(Value(opts, 0, 4, "odd").asString(), "stringx");  // unknown type kept
  // "host" is left empty and is accepted because its group is optional.
  EXPECT_EQ(Value(opts, 0, 6, "host").asString(), "");        // optional group
}

TEST(FieldForms, AnEmptyRequiredFieldIsRefusedWithItsLabel) {
  Form form;
  form.Find<QLineEdit>("url")->clear();
  // Created before collecting so it records the box the collector raises.
  ModalScript modal;
  // A refusal gives an empty QString rather than a partial list.
  EXPECT_EQ(CollectFieldValues(&form.root, kConnect), QString());
  ASSERT_EQ(modal.Count(), 1u);
  EXPECT_EQ(modal.Seen()[0].title, "Mossleaf");
  // The message names the field by its label, not its key.
  EXPECT_EQ(modal.Seen()[0].text, "Please input URL.");
}

// The saved element holds a non-field member, "proxy_setting", before the field key; building must
// still find the field, and collecting must keep the member unchanged.
TEST(FieldForms, SavedProxySettingBesideAFieldIsSkipped) {
  // A saved option list carries "proxy_setting" beside the first field.
  const char *saved = R"([{"name":"Options","optional":"false","data":[
    {"proxy_setting":"global","use_server_time":{"value":"boolean","label":"Server time"}}]}])";
  QDialog root;
  auto *layout = new QVBoxLayout(&root);
  BuildFieldGroups(&root, layout, saved, 0);
  ASSERT_NE(root.findChild<QCheckBox *>("use_server_time"), nullptr);
  root.findChild<QCheckBox *>("use_server_time")->setChecked(true);
  const JsonObject out(CollectFieldValues(&root, saved).toUtf8().constData());
  EXPECT_TRUE(Value(out, 0, 0, "use_server_time").asBool());
  // The extra member comes back with the same text it had.
  EXPECT_EQ(out.Node()[0]["data"][0]["proxy_setting"].asString(), "global");
}
