// Whole runs through the real loader, engine and ftp and local-folder
// plug-ins from server folders holding links into local folders, on the
// servers that list with LIST: GNU inetutils ftpd and linux-ftpd, which
// hand LIST's argument to "ls -l" (which shows a link named on its command
// line as the link itself), and vsftpd; and on pure-ftpd (MLSD) beside them:
// - a link to a folder, by a relative or an absolute target, comes down as
//   that folder, also where the sync folder itself is such a link;
// - a link whose own name holds " -> " comes down as the file it leads to,
//   under its whole name, beside plain files named so.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/engine/old_ftpd_sync.h"
#include "tests/kit/fileservers/link_tree.h"

namespace {

class OldFtpdLinks : public OldFtpdSync {
 protected:
  // Whether the account sees the disk's paths (it is not locked into its
  // home folder), so a link by an absolute path on the disk leads somewhere.
  bool ShowsDiskPaths() const {
    const std::string name = GetParam();
    return name == "inetutils" || name == "linux-ftpd" || name == "pure-ftpd";
  }

  void PutLinks(const LinkTree &tree) {
    std::string error;
    ASSERT_TRUE(PutLinkTree(disk, tree, server->account(), &error)) << error;
  }

  // Runs from `root` below this test's folder (by the profile's folder id,
  // then by the server's address) each bring `copied` down whole, no row,
  // and a second run nothing more.
  void ExpectComesDown(const std::string &root, const std::map<std::string, std::string> &copied) {
    size_t files = 0;
    for (const auto &entry : copied) files += entry.first.back() != '/';
    for (const bool inAddress : {false, true}) {
      SCOPED_TRACE(inAddress ? "root in the address" : "root as the folder id");
      const std::string local = dir / ("down" + std::to_string(++downs_));
      ExpectCopiedOnce(Down(root, local, inAddress), files);
      EXPECT_EQ(copied, Held(local));
    }
  }

 private:
  int downs_ = 0;
};

using ALinkToAFolder = OldFtpdLinks;

// Beside the folder it leads to, further up and across, and by the folder's
// absolute path on the disk (which these servers show as it is).
TEST_P(ALinkToAFolder, ComesDownAsThatFolder) {
  LinkTree tree;
  tree.files = {{"t/d/inner.txt", "in"}, {"other/deep/far.txt", "far"}};
  tree.links = {{"t/ld", "d"}, {"t/across", "../other/deep"}};
  std::map<std::string, std::string> copied = {{"d/", ""},       {"d/inner.txt", "in"},
                                               {"ld/", ""},      {"ld/inner.txt", "in"},
                                               {"across/", ""},  {"across/far.txt", "far"}};
  if (ShowsDiskPaths()) {
    tree.links["t/abs"] = disk + "/t/d";
    copied.insert({{"abs/", ""}, {"abs/inner.txt", "in"}});
  }
  PutLinks(tree);
  ExpectComesDown("/t", copied);
}

// The sync folder itself a link, by a relative and by an absolute target.
TEST_P(ALinkToAFolder, ComesDownAsTheSyncFolder) {
  LinkTree tree;
  tree.files = {{"d/inner.txt", "in"}, {"d/sub/deeper.txt", "deeper"}};
  tree.links = {{"ld", "d"}};
  if (ShowsDiskPaths()) tree.links["abs"] = disk + "/d";
  PutLinks(tree);
  const std::map<std::string, std::string> copied = {
      {"inner.txt", "in"}, {"sub/", ""}, {"sub/deeper.txt", "deeper"}};
  for (const auto &link : tree.links) {
    SCOPED_TRACE(link.first);
    ExpectComesDown("/" + link.first, copied);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ALinkToAFolder,
                         ::testing::Values("inetutils", "linux-ftpd", "vsftpd"), ServerParamName);

using ALinkNamedWithAnArrow = OldFtpdLinks;

// Links whose names, targets or both hold " -> ", beside plain files named
// so (a listing shows a link as "name -> target").
TEST_P(ALinkNamedWithAnArrow, ComesDownUnderItsWholeName) {
  LinkTree tree;
  tree.files = {{"f.txt", "eff"}, {"x -> y", "plain"}, {"a -> ", "trailing"},
                {"d/inner.txt", "in"}};
  tree.links = {{"k -> v", "f.txt"},
                {"to plain", "x -> y"},
                {"m -> n", "x -> y"},
                {"dk -> v", "d"}};
  PutLinks(tree);
  ExpectComesDown("", {{"f.txt", "eff"},
                       {"x -> y", "plain"},
                       {"a -> ", "trailing"},
                       {"d/", ""},
                       {"d/inner.txt", "in"},
                       {"k -> v", "eff"},
                       {"to plain", "plain"},
                       {"m -> n", "plain"},
                       {"dk -> v/", ""},
                       {"dk -> v/inner.txt", "in"}});
}

INSTANTIATE_TEST_SUITE_P(Servers, ALinkNamedWithAnArrow,
                         ::testing::Values("vsftpd", "inetutils", "linux-ftpd", "pure-ftpd"),
                         ServerParamName);

}  // namespace
