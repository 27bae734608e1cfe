/*
 * Finds the account site's base address from the environment, then from the application's
 * settings, then from the built-in default, and derives the two sign-in pages from it.
 */
#include "oauth2/account_site.h"

#include <QCoreApplication>
#include <QSettings>

#include <cstdlib>

namespace {
const char kMakerSite[] = "https://accounts.quillfern.app";
}

std::string AccountSite() {
  std::string site;
  if (const char *env = getenv("QF_ACCOUNT_SITE")) {
    site = env;
  } else {
    QSettings settings;
    const QString group = QCoreApplication::applicationName() + QStringLiteral("Access");
    site = settings.value(group + QStringLiteral("/AuthSite"), QString::fromLatin1(kMakerSite))
               .toString()
               .toStdString();
  }
  while (!site.empty() && site.back() == '/') site.pop_back();
  // Trimming can leave nothing, for example when the setting is only "/", and the built-in default
  // is used then.
  return site.empty() ? kMakerSite : site;
}

std::string PendingPage() { return AccountSite() + "/auth_pending/"; }
std::string CompletionPage() { return AccountSite() + "/auth_completed/"; }
