#pragma once
// Forms built at run time from a plug-in's field lists (an array of groups
// {"name", "default_visible", "optional", "data": [{<key>: {"value": type,
// "label", "default", "read_only", "optional"}}]}), and the entries read back
// into the same shape. Every editor's object name is its field key, so keys
// are unique across the groups one form shows. GUI thread only.
#include <QString>

class QVBoxLayout;
class QWidget;
namespace Json {
class Value;
}

// Builds one collapsible section per group of `fieldList` (JSON text) into
// `layout` from `position` on (the section header, then its content area) and
// returns the position after the last one, where a second list may follow.
// Throws JSON_PARSE_FAILED for a text that is not JSON.
int BuildFieldGroups(QWidget *parent, QVBoxLayout *layout, const QString &fieldList, int position);

// The form container of one group: a label per field in column 0 and its
// editor in column 2. Elements without "value" or "label" are skipped.
QWidget *BuildFieldForm(const Json::Value &fields, QWidget *parent);

// The list with every collected field's "value" replaced by the entry
// (texts as UTF-8, check boxes as JSON booleans), as compact JSON text. With
// `askForMissing`, empty text after telling the user "Please input %s." when
// a required text field is empty; without it, whatever stands in the form.
// Throws JSON_PARSE_FAILED for a text that is not JSON.
QString CollectFieldValues(QWidget *root, const QString &fieldList, bool askForMissing = true);

// Puts the values of a collected list (CollectFieldValues) back into the
// editors of the same keys under `root`: check boxes first, then choices,
// then texts, so that what a check box does to other fields (anonymous
// clears user and password) comes before the texts are put back. Keys
// without an editor are skipped. Throws JSON_PARSE_FAILED for a text that is
// not JSON.
void FillFieldValues(QWidget *root, const QString &collectedList);
