#pragma once
// The system account the file-server tests sign in as (sshd and vsftpd
// need a real one): made once with useradd when missing, with an empty home
// folder of root's and a shell that refuses logins but is listed in
// /etc/shells, its password set each time. Needs root.
#include <sys/types.h>

#include <string>

struct TestAccount {
  std::string name;
  std::string password;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The account, or false with *error when it cannot be made.
bool EnsureTestAccount(TestAccount *account, std::string *error);

// Gives a folder (and what it holds) to the account.
bool GiveToAccount(const std::string &path, const TestAccount &account);
