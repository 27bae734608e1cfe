#pragma once
// The account site's two pages a sign-in shows: the waiting page
// "<site>/auth_pending/" and the completion page "<site>/auth_completed/".
// The site is the environment variable QF_ACCOUNT_SITE when set, else the
// setting "AuthSite" in the group named after the application with "Access"
// appended, else the maker's site; a trailing "/" is dropped. Any thread.
#include <string>

std::string AccountSite();
std::string PendingPage();     // AccountSite() + "/auth_pending/"
std::string CompletionPage();  // AccountSite() + "/auth_completed/"
