#pragma once
// One reusable HTTP (or FTP, FTPS, SFTP) request over one libcurl easy handle,
// performed synchronously on the calling thread. One thread at a time per
// object; objects share nothing but libcurl's global state.
//
// Safety defaults: peer and host certificates are verified from construction
// against the system's CA bundle; SetCABundle switches to the program's own
// bundle. Headers and parameters are kept sorted by name, so the bytes of a
// request are reproducible.
#include <curl/curl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "common/http/curl_response.h"
#include "contract/fs_records.h"

// A request body in memory, for ReadFromMemory and SeekInMemory.
struct MemorySource {
  const char *data = nullptr;
  uint64_t position = 0;
  uint64_t length = 0;
};

// Proxy of a request. type: 0 none, 1 SOCKS4, 2 SOCKS5, 3 HTTP through a
// tunnel (CONNECT), 4 HTTP without a tunnel.
struct CURLProxy {
  int32_t type = 0;
  std::string host;
  int32_t port = 0;
  std::string user;
  std::string password;
};

class CURLImpl {
 public:
  CURLImpl();
  virtual ~CURLImpl();
  CURLImpl(const CURLImpl &) = delete;
  CURLImpl &operator=(const CURLImpl &) = delete;

  // Clears URL, method, maps, form and progress and returns every per-request
  // option to its default; construction defaults (verification, time-outs,
  // redirects, user agent, proxy type and credentials) stay.
  virtual void Reset();
  // GET (or the custom method) of the URL with the query. With a null write
  // callback the headers and body are collected into the response; otherwise
  // the body goes to the callback and the response carries the header lines
  // alone (no body buffer), so the reply's status line stays readable.
  virtual CURLResponse Perform(curl_write_callback write = nullptr, void *context = nullptr);
  // POST (or the custom method). A set form is the body, the query goes on the
  // URL. Else with a read callback the body comes from it (size bytes; -1 =
  // unknown, or the MemorySource's length when the callback is ReadFromMemory)
  // and the query goes on the URL. With neither, the escaped query is the
  // form-encoded body.
  virtual CURLResponse PerformUpload(curl_read_callback read, void *context, int64_t size = -1);
  // PerformUpload (through the virtual slot) with the text as body; the query
  // goes on the URL.
  virtual CURLResponse PerformString(const std::string &body);
  // HEAD of the URL with the query and the headers; the response carries the
  // header lines and no body.
  virtual CURLResponse PerformHead();
  // PUT (or the custom method) of `size` bytes from the read callback, the
  // query on the URL; without a callback a body of size 0 and the URL alone.
  // Code 2 when there is no easy handle, or when size is not 0 and callback or
  // context is missing. Never rewinds: a redirect or authentication round that
  // needs the body again fails the request.
  virtual CURLResponse PerformPut(curl_read_callback read, void *context, uint64_t size);

  void SetURL(const char *url);
  void SetMethod(const char *method);  // "" = the operation's default
  std::string GetURL() const { return url; }
  std::string GetMethod() const { return method; }

  // The value is written through a text stream (numbers in decimal) and
  // replaces an earlier value of that name. A header with an empty value
  // suppresses libcurl's own header of that name.
  template <typename T>
  void SetHeader(const std::string &name, const T &value) {
    headers[name] = ToText(value);
  }
  template <typename T>
  void SetParam(const std::string &name, const T &value) {
    params[name] = ToText(value);
  }
  std::map<std::string, std::string> GetHeaders() const { return headers; }
  std::map<std::string, std::string> GetParams() const { return params; }

  // A multipart form made with NewForm (or curl_mime_init on GetHandle()); the
  // request takes ownership, sends it as the body of PerformUpload and frees it
  // on Reset or destruction. A null handle frees the form at once.
  curl_mime *NewForm();
  void SetForm(curl_mime *form);

  // How libcurl rewinds a caller's read callback when a redirect or an
  // authentication round needs the body again (PerformUpload with a read
  // callback other than ReadFromMemory); none: such a request fails with
  // CURLE_SEND_FAIL_REWIND once bytes were sent. Cleared by Reset.
  void SetSeekFunction(curl_seek_callback seek, void *context);
  void SetUploadSize(int64_t size);
  void SetSpeedLimit(int64_t bytesPerSecond);  // send and receive; 0 = unlimited (large buffers)
  void SetLowSpeedTime(int32_t seconds);       // below 1 byte/s for that long aborts
  void SetProxy(const CURLProxy &proxy);
  // Verify against "cert/cacert.pem" beside the running program.
  void SetCABundle();
  // Verify against "<folder>cacert.pem" (folder ends with "/"); the CA
  // directory is that folder. The program's own call is SetCABundle(); tests
  // point this at a folder that holds their own CA.
  void SetCABundle(const std::string &folder);
  // The folder SetCABundle() uses: the running program's folder + "cert/".
  static std::string ProgramCertFolder();

  void SetUploadProgress(const std::shared_ptr<_FS_HANDLE> &handle);
  void SetDownloadProgress(const std::shared_ptr<_FS_HANDLE> &handle);
  // SO_SNDBUF 1 MiB on every socket the request opens.
  void EnableLargeSendBuffer();

  std::string Escape(const char *text) const;
  std::string Unescape(const char *text) const;
  static const char *StrError(CURLcode code) { return curl_easy_strerror(code); }
  CURL *GetHandle() const { return curl.get(); }

  // Callbacks given to libcurl; public so that callers can pass them.
  // Appends to the evbuffer; 0 (the transfer fails) when the append fails.
  static size_t WriteToEvbuffer(char *data, size_t size, size_t count, void *buffer);
  static size_t ReadFromMemory(char *data, size_t size, size_t count, void *source);
  static int SeekInMemory(void *source, curl_off_t offset, int origin);
  static int OnUploadProgress(void *progress, curl_off_t dltotal, curl_off_t dlnow,
                              curl_off_t ultotal, curl_off_t ulnow);
  static int OnDownloadProgress(void *progress, curl_off_t dltotal, curl_off_t dlnow,
                                curl_off_t ultotal, curl_off_t ulnow);
  static int SockOptCallback(void *context, curl_socket_t socket, curlsocktype purpose);

 protected:
  struct Progress {
    FS_PROGRESS callback = nullptr;
    void *user = nullptr;
    CURL *handle = nullptr;
  };

  // name=value pairs joined by "&" in name order; values escaped when asked.
  std::string BuildQuery(bool escape) const;
  // url with the query after "?" (or "&" when url already holds one).
  std::string BuildURL(bool escape) const;
  // True when PerformUpload sends the query as its body.
  bool QueryIsBody(curl_read_callback read) const { return !read && !form; }

  template <typename T>
  static std::string ToText(const T &value) {
    std::ostringstream text;
    text << value;
    return text.str();
  }

  std::shared_ptr<CURL> curl;
  curl_mime *form = nullptr;
  Progress progress;
  curl_seek_callback seekFunction = nullptr;
  void *seekContext = nullptr;
  std::map<std::string, std::string> params;
  std::map<std::string, std::string> headers;
  std::string url;
  std::string method;
  int32_t connectTimeout = 10;
  char errorBuffer[CURL_ERROR_SIZE] = {};

 private:
  struct HeaderListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
  };
  using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;
  HeaderList BuildHeaderList() const;
  void SetProgress(const std::shared_ptr<_FS_HANDLE> &handle, curl_xferinfo_callback callback);
  static int ReportProgress(void *progress, curl_off_t total, curl_off_t done, CURLINFO speedInfo);
  // Runs the prepared transfer and fills the response; own == the evbuffer
  // (with headerOnly it holds the header lines alone).
  CURLResponse Run(struct evbuffer *own, curl_slist *headerList, bool headerOnly);

  // The form-encoded body of the last PerformUpload without read callback or
  // form; libcurl reads it during the transfer, so it lives in the object.
  std::string postFields;
};
