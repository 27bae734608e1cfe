/*
 * Builds the pieces the webdav tests share: credential text made with the filled-field helpers,
 * protocol objects constructed directly from webdav::Protocol, and conformance options that also
 * make sure the suite's writable folder exists. It also provides upload, read and disk-listing
 * helpers. Each transfer helper passes a buffer source or sink with a fresh handle, then frees
 * whatever extra text the object returned with that object's FreeMem. UploadLikeTheEngine repeats
 * the upload while the answer is 13, building a new source and record for each start.
 */
#include "tests/plugins_webdav/webdav_test_support.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "plugins/webdav/dav_protocol.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/filled_fields.h"

std::string DavAuth(const std::string &url, const std::string &user, const std::string &password) {
  return FilledGroup("Connect Information",
                     {FilledField("url", TextValue(url)), FilledField("user", TextValue(user)),
                      FilledField("password", TextValue(password))});
}

// The returned object is released through DavReleaser when its DavObject goes out of scope.
DavObject NewDavObject(IProtocolManager *manager) { return DavObject(new webdav::Protocol(manager)); }

// Without QF_BIN_DIR the library is looked for in the working directory, as "./libwebdav.so".
std::string DavPluginPath() {
  const char *dir = getenv("QF_BIN_DIR");
  return std::string(dir ? dir : ".") + "/libwebdav.so";
}

ConformanceOptions DavConformanceOptions(
    const std::string &name, const std::string &url, const std::string &user,
    const std::string &password, const std::vector<std::pair<std::string, std::string>> &setOpts) {
  ConformanceOptions o;
  o.name = name;
  o.soPath = DavPluginPath();
  o.identity = "webdav.dll_1.0.6.0";
  o.protocolId = "dav";
  o.expectExtras = true;
  o.setOpts = setOpts;
  o.authJson = DavAuth(url, user, password);
  o.writableFolder = "/" + name;
  DavObject object = NewDavObject();
  // The set options are applied before Connect, so an HTTPS CA file is in force for the sign-in
  // itself.
  for (const auto &opt : o.setOpts) object->SetOpt(opt.first.c_str(), opt.second.c_str());
  _FS_FILE_V2 folder, info;
  folder.filename = name;
  // Evaluation stops early: the folder is created, under "" with the suite's name, only when
  // Connect succeeded and GetFileInfo on "/<name>" failed. A failed Connect or a failed create
  // marks the test failed, but the options are still returned.
  if (object->Connect(nullptr, o.authJson.c_str()) != 0 ||
      (object->GetFileInfo(o.writableFolder.c_str(), &info, nullptr) != 0 &&
       object->CreateDirectoryW("", &folder, nullptr) != 0))
    ADD_FAILURE() << "cannot make the folder " << o.writableFolder;
  return o;
}

int UploadText(IProtocol_V2 *object, const std::string &parent, const std::string &name,
               const std::string &bytes, _FS_FILE_V2 *record) {
  BufferSource source(bytes);
  // Clear runs first, so nothing from an earlier use of *record reaches Upload.
  record->Clear();
  record->attr = FS_ATTR_FILE;
  record->size = static_cast<int64_t>(bytes.size());
  record->filename = name;
  char *extra = nullptr;
  const int rc =
      object->Upload(parent.c_str(), MakeHandle(FS_STATE_UPLOAD), &source, record, 1, &extra);
  object->FreeMem(extra);
  return rc;
}

int UploadLikeTheEngine(IProtocol_V2 *object, const std::string &parent, const std::string &name,
                        const std::string &listedId, const std::string &bytes, std::string *reason,
                        int *first) {
  // Starting rc at 13 lets the first start run. The loop ends on any other answer or after three
  // starts; for example, 13, 13, 13 returns 13 with the third start's reason.
  int rc = 13;
  for (int start = 0; start < 3 && rc == 13; ++start) {
    BufferSource source(bytes);
    _FS_FILE_V2 record;
    record.id = listedId;
    record.attr = FS_ATTR_FILE;
    record.size = static_cast<int64_t>(bytes.size());
    record.filename = name;
    char *extra = nullptr;
    rc = object->Upload(parent.c_str(), MakeHandle(FS_STATE_UPLOAD), &source, &record, 1, &extra);
    *reason = extra ? extra : "";
    object->FreeMem(extra);
    if (first && start == 0) *first = rc;
  }
  return rc;
}

std::vector<std::string> OnDiskNames(const std::string &folder) {
  std::vector<std::string> names;
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *entry = readdir(dir))
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
        names.push_back(entry->d_name);
    closedir(dir);
  }
  // readdir gives no fixed order, so sorting makes the result comparable. A folder that cannot be
  // opened gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

int ReadText(IProtocol_V2 *object, const std::string &id, uint64_t offset, uint64_t length,
             std::string *bytes) {
  BufferSink sink(offset);
  char *extra = nullptr;
  const int rc =
      object->Read(id.c_str(), offset, length, MakeHandle(FS_STATE_DOWNLOAD), &sink, &extra);
  object->FreeMem(extra);
  *bytes = sink.Bytes();
  return rc;
}
