// The program's catalogues: every language it ships is loaded once, the
// stored one is installed, and the settings dialog switches between them.
#include <QSettings>

#include "core/app/kv_application.h"

// Each code is also the catalogue's suffix: "de" looks for quillfern_de in translationsFolder_.
const char *const KvApplication::kLanguageCodes[] = {"en", "ca", "cs", "de", "fi", "fr",
                                                     "he", "hu", "it", "ja", "ko", "lv",
                                                     "pl", "ru", "sk", "uk"};
const int KvApplication::kLanguageCount =
    sizeof(KvApplication::kLanguageCodes) / sizeof(KvApplication::kLanguageCodes[0]);

void KvApplication::LoadTranslations() {
  for (int i = 0; i < kLanguageCount; ++i) {
    const QString code = QString::fromLatin1(kLanguageCodes[i]);
    // Codes already loaded are skipped, so a second call loads only the catalogues missing before.
    if (translators_.contains(code)) continue;
    auto *translator = new QTranslator(this);
    // A catalogue that fails to load is not kept, so translators_ and HasLanguage list only loaded
    // ones.
    if (translator->load(QLocale(code), "quillfern", "_", translationsFolder_))
      translators_.insert(code, translator);
    else
      delete translator;
  }
  QSettings settings;
  settings.beginGroup("settings");
  bool ok = false;
  int stored = settings.value("locale", static_cast<int>(QLocale::English)).toInt(&ok);
  // The setting holds a QLocale::Language number, English when unset; an unreadable or
  // out-of-range value becomes 0.
  if (!ok || stored < 0 || stored > QLocale::LastLanguage) stored = 0;
  SetLanguage(static_cast<QLocale::Language>(stored));
}

void KvApplication::SetLanguage(QLocale::Language language) {
  // Both translators come off before any install, so a language without a catalogue leaves
  // GetLanguage empty.
  if (current_) removeTranslator(current_);
  current_ = nullptr;
  if (qtTranslatorInstalled_) removeTranslator(&qtTranslator_);
  qtTranslatorInstalled_ = false;
  language_.clear();

  const QLocale locale(language);
  // Only the first part of the BCP 47 name is matched: "de-AT" looks up "de".
  const QString code = locale.bcp47Name().section('-', 0, 0);
  auto found = translators_.constFind(code);
  if (found != translators_.constEnd()) {
    current_ = found.value();
    installTranslator(current_);
    language_ = code;
  }
  // Qt's catalogue is tried even when the program has none for the language.
  if (qtTranslator_.load(locale, "qt", "_", translationsFolder_)) {
    installTranslator(&qtTranslator_);  // listed even when it reports false for an empty catalogue
    qtTranslatorInstalled_ = true;
  }
}
