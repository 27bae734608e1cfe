#include "common/http/curl_impl.h"

#include <event2/buffer.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/http/user_agent.h"

namespace {

// The transfer buffers of a handle without a speed limit (it holds both
// while it transfers). libcurl's defaults (16 KiB received, 64 KiB sent per
// call) cost a system call and a callback per small piece, and an SFTP write
// or read keeps in flight only as much as the buffer it is handed.
constexpr long kReceiveBufferSize = 512L * 1024;
constexpr long kSendBufferSize = 512L * 1024;
// Under a speed limit libcurl's defaults stay: it holds the limit by pausing
// between reads and writes of one buffer each, so a large buffer would pass
// a whole small file (or a long burst) at full speed.
constexpr long kLimitedReceiveBufferSize = CURL_MAX_WRITE_SIZE;
constexpr long kLimitedSendBufferSize = 64L * 1024;

void ApplySpeedLimit(CURL *handle, curl_off_t bytesPerSecond) {
  const bool limited = bytesPerSecond > 0;
  curl_easy_setopt(handle, CURLOPT_MAX_SEND_SPEED_LARGE, limited ? bytesPerSecond : 0);
  curl_easy_setopt(handle, CURLOPT_MAX_RECV_SPEED_LARGE, limited ? bytesPerSecond : 0);
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE,
                   limited ? kLimitedReceiveBufferSize : kReceiveBufferSize);
  curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE,
                   limited ? kLimitedSendBufferSize : kSendBufferSize);
}

struct EvbufferDeleter {
  void operator()(evbuffer *buffer) const { evbuffer_free(buffer); }
};
using OwnBuffer = std::unique_ptr<evbuffer, EvbufferDeleter>;

// Takes `length` bytes from the front of the buffer into a malloc'd block with
// one extra zero byte; null when length is 0 and no terminator is wanted.
std::shared_ptr<char> TakeBytes(evbuffer *buffer, size_t length, bool terminate) {
  if (length == 0 && !terminate) return nullptr;
  char *bytes = static_cast<char *>(malloc(length + 1));
  if (!bytes) return nullptr;
  if (length > 0) evbuffer_remove(buffer, bytes, length);
  bytes[length] = 0;
  return std::shared_ptr<char>(bytes, free);
}

// Zeroes the error buffer and, when wanted, makes the response buffer of our
// own; CURLE_FAILED_INIT (2) without an easy handle.
CURLcode BeginTransfer(CURL *handle, char *errorBuffer, size_t errorSize, bool wantOwn,
                       OwnBuffer &own) {
  if (!handle) return CURLE_FAILED_INIT;
  memset(errorBuffer, 0, errorSize);
  if (wantOwn) own.reset(evbuffer_new());
  return wantOwn && !own ? CURLE_OUT_OF_MEMORY : CURLE_OK;
}

CURLResponse FailedResponse(CURLcode code) {
  CURLResponse response;
  response.code = code;
  return response;
}

}  // namespace

CURLImpl::CURLImpl() {
  CURL *handle = curl_easy_init();
  if (!handle) return;
  curl.reset(handle, curl_easy_cleanup);
  progress.handle = handle;
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 20L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 32L);
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_USERAGENT, HttpUserAgent());
  // Verified from the start, against the system's bundle (libcurl's default).
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
  ApplySpeedLimit(handle, 0);
}

CURLImpl::~CURLImpl() {
  if (form) {
    if (curl) curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, static_cast<curl_mime *>(nullptr));
    curl_mime_free(form);
  }
}

void CURLImpl::Reset() {
  seekFunction = nullptr;
  seekContext = nullptr;
  progress.callback = nullptr;
  progress.user = nullptr;
  url.clear();
  method.clear();
  postFields.clear();
  CURL *h = curl.get();
  if (h) {
    curl_easy_setopt(h, CURLOPT_MIMEPOST, static_cast<curl_mime *>(nullptr));
    // A PUT or HEAD of the last request must not turn the next one into either.
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_HEADER, 0L);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, static_cast<char *>(nullptr));
    curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void *>(nullptr));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(nullptr));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(nullptr));
    curl_easy_setopt(h, CURLOPT_HEADERDATA, static_cast<void *>(nullptr));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, static_cast<curl_read_callback>(nullptr));
    curl_easy_setopt(h, CURLOPT_READDATA, static_cast<void *>(nullptr));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, static_cast<char *>(nullptr));
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, static_cast<curl_seek_callback>(nullptr));
    curl_easy_setopt(h, CURLOPT_SEEKDATA, static_cast<void *>(nullptr));
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(0));
    ApplySpeedLimit(h, 0);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, static_cast<curl_xferinfo_callback>(nullptr));
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, static_cast<void *>(nullptr));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 20L);
    curl_easy_setopt(h, CURLOPT_PROXY, static_cast<char *>(nullptr));
  }
  if (form) {
    curl_mime_free(form);
    form = nullptr;
  }
  params.clear();
  headers.clear();
}

void CURLImpl::SetURL(const char *text) { url = text ? text : ""; }
void CURLImpl::SetMethod(const char *text) { method = text ? text : ""; }

curl_mime *CURLImpl::NewForm() { return curl ? curl_mime_init(curl.get()) : nullptr; }

void CURLImpl::SetForm(curl_mime *newForm) {
  if (!curl) {
    curl_mime_free(newForm);
    return;
  }
  if (form == newForm) return;
  if (form) {
    curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, static_cast<curl_mime *>(nullptr));
    curl_mime_free(form);
  }
  form = newForm;
}

void CURLImpl::SetSeekFunction(curl_seek_callback seek, void *context) {
  seekFunction = seek;
  seekContext = context;
}

void CURLImpl::SetUploadSize(int64_t size) {
  if (curl) curl_easy_setopt(curl.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
}

void CURLImpl::SetSpeedLimit(int64_t bytesPerSecond) {
  if (curl) ApplySpeedLimit(curl.get(), static_cast<curl_off_t>(bytesPerSecond));
}

void CURLImpl::SetLowSpeedTime(int32_t seconds) {
  if (curl) curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, static_cast<long>(seconds));
}

void CURLImpl::SetProxy(const CURLProxy &proxy) {
  CURL *h = curl.get();
  if (!h) return;
  // "" (not null) so that no proxy is used, not even one named by the
  // environment (http_proxy and friends).
  if (proxy.host.empty() || proxy.type == 0) {
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    return;
  }
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.host.c_str());
  switch (proxy.type) {
    case 1:
      curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS4));
      break;
    case 2:
      curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5));
      break;
    case 3:
    case 4:
      curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, proxy.type == 3 ? 1L : 0L);
      curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
      curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
      break;
    default:
      break;
  }
  if (proxy.port > 0) curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
  // Separate options, so a ":" in the user name cannot shift the split.
  if (!proxy.user.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
  } else {
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, static_cast<char *>(nullptr));
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, static_cast<char *>(nullptr));
  }
}

std::string CURLImpl::ProgramCertFolder() {
  std::vector<char> path(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return "cert/";
    if (static_cast<size_t>(n) < path.size()) {
      std::string exe(path.data(), static_cast<size_t>(n));
      return exe.substr(0, exe.rfind('/') + 1) + "cert/";
    }
    path.resize(path.size() * 2);
  }
}

void CURLImpl::SetCABundle() { SetCABundle(ProgramCertFolder()); }

void CURLImpl::SetCABundle(const std::string &folder) {
  CURL *h = curl.get();
  if (!h) return;
  const std::string file = folder + "cacert.pem";
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_CAPATH, folder.c_str());
  curl_easy_setopt(h, CURLOPT_CAINFO, file.c_str());
}

void CURLImpl::SetProgress(const std::shared_ptr<_FS_HANDLE> &handle,
                           curl_xferinfo_callback callback) {
  progress.callback = handle ? handle->progress : nullptr;
  progress.user = handle ? handle->user : nullptr;
  if (!curl) return;
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, callback);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, static_cast<void *>(&progress));
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
}

void CURLImpl::SetUploadProgress(const std::shared_ptr<_FS_HANDLE> &handle) {
  SetProgress(handle, OnUploadProgress);
}

void CURLImpl::SetDownloadProgress(const std::shared_ptr<_FS_HANDLE> &handle) {
  SetProgress(handle, OnDownloadProgress);
}

void CURLImpl::EnableLargeSendBuffer() {
  if (curl) curl_easy_setopt(curl.get(), CURLOPT_SOCKOPTFUNCTION, SockOptCallback);
}

std::string CURLImpl::Escape(const char *text) const {
  if (!curl || !text) return std::string();
  char *escaped = curl_easy_escape(curl.get(), text, 0);
  if (!escaped) return std::string();
  std::string result(escaped);
  curl_free(escaped);
  return result;
}

std::string CURLImpl::Unescape(const char *text) const {
  if (!curl || !text) return std::string();
  char *plain = curl_easy_unescape(curl.get(), text, 0, nullptr);
  if (!plain) return std::string();
  std::string result(plain);  // up to the first zero byte
  curl_free(plain);
  return result;
}

std::string CURLImpl::BuildQuery(bool escape) const {
  std::string query;
  for (const auto &param : params) {
    if (!query.empty()) query += '&';
    query += param.first;
    query += '=';
    query += escape ? Escape(param.second.c_str()) : param.second;
  }
  return query;
}

std::string CURLImpl::BuildURL(bool escape) const {
  const std::string query = BuildQuery(escape);
  if (query.empty()) return url;
  return url + (url.find('?') == std::string::npos ? "?" : "&") + query;
}

CURLImpl::HeaderList CURLImpl::BuildHeaderList() const {
  curl_slist *list = nullptr;
  for (const auto &header : headers) {
    const std::string line = header.first + ": " + header.second;
    curl_slist *longer = curl_slist_append(list, line.c_str());
    if (!longer) break;
    list = longer;
  }
  return HeaderList(list);
}

CURLResponse CURLImpl::Perform(curl_write_callback write, void *context) {
  CURL *h = curl.get();
  OwnBuffer own;
  const CURLcode begun = BeginTransfer(h, errorBuffer, sizeof errorBuffer, true, own);
  if (begun != CURLE_OK) return FailedResponse(begun);
  // With the caller's callback our buffer takes the header lines alone: the
  // reply's status line (and its reason phrase) stays readable.
  const bool callersBody = write != nullptr;
  if (!write) {
    write = WriteToEvbuffer;
    context = own.get();
  }
  const std::string fullURL = BuildURL(true);
  HeaderList headerList = BuildHeaderList();
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.empty() ? nullptr : method.c_str());
  curl_easy_setopt(h, CURLOPT_URL, fullURL.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, context);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write);
  // Set on every perform: a caller's callback must never get header lines
  // left switched on by an earlier upload.
  curl_easy_setopt(h, CURLOPT_HEADER, callersBody ? 0L : 1L);
  if (callersBody) {
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, WriteToEvbuffer);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, static_cast<void *>(own.get()));
  }
  CURLResponse response = Run(own.get(), headerList.get(), callersBody);
  if (callersBody) {
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(nullptr));
    curl_easy_setopt(h, CURLOPT_HEADERDATA, static_cast<void *>(nullptr));
  }
  return response;
}

CURLResponse CURLImpl::PerformUpload(curl_read_callback read, void *context, int64_t size) {
  CURL *h = curl.get();
  OwnBuffer own;
  const CURLcode begun = BeginTransfer(h, errorBuffer, sizeof errorBuffer, true, own);
  if (begun != CURLE_OK) return FailedResponse(begun);
  const bool queryIsBody = QueryIsBody(read);
  const std::string fullURL = queryIsBody ? url : BuildURL(true);
  postFields = queryIsBody ? BuildQuery(true) : std::string();

  if (size == -1) {
    if (read == ReadFromMemory && context) {
      size = static_cast<int64_t>(static_cast<MemorySource *>(context)->length);
    } else if (!read) {
      size = static_cast<int64_t>(postFields.size());
    }
  }
  // libcurl rewinds through these on a redirect (307, 308) or a new
  // authentication round.
  const bool seekable = read == ReadFromMemory && context;
  const bool ownSeek = read && !seekable && seekFunction;
  curl_easy_setopt(h, CURLOPT_SEEKFUNCTION,
                   seekable ? SeekInMemory : ownSeek ? seekFunction : static_cast<curl_seek_callback>(nullptr));
  curl_easy_setopt(h, CURLOPT_SEEKDATA, seekable ? context : ownSeek ? seekContext : nullptr);

  HeaderList headerList = BuildHeaderList();
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.empty() ? nullptr : method.c_str());
  curl_easy_setopt(h, CURLOPT_URL, fullURL.c_str());
  curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(h, CURLOPT_HEADER, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void *>(own.get()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteToEvbuffer);
  // Never leave a POSTFIELDS pointer of an earlier request in the handle:
  // libcurl prefers it over both the read callback and nothing at all.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, static_cast<char *>(nullptr));
  if (form) {
    // The form is the body; set last, so nothing below can take its place.
    curl_easy_setopt(h, CURLOPT_MIMEPOST, form);
  } else {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, read);
    curl_easy_setopt(h, CURLOPT_READDATA, read ? context : nullptr);
    if (!read) curl_easy_setopt(h, CURLOPT_POSTFIELDS, postFields.c_str());
  }
  return Run(own.get(), headerList.get(), false);
}

CURLResponse CURLImpl::PerformString(const std::string &body) {
  MemorySource source;
  source.data = body.data();
  source.length = body.size();
  return PerformUpload(ReadFromMemory, &source, -1);
}

CURLResponse CURLImpl::PerformHead() {
  CURL *h = curl.get();
  OwnBuffer own;
  const CURLcode begun = BeginTransfer(h, errorBuffer, sizeof errorBuffer, true, own);
  if (begun != CURLE_OK) return FailedResponse(begun);
  const std::string fullURL = BuildURL(true);
  HeaderList headerList = BuildHeaderList();
  curl_easy_setopt(h, CURLOPT_URL, fullURL.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "HEAD");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(h, CURLOPT_HEADER, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void *>(own.get()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteToEvbuffer);
  CURLResponse response = Run(own.get(), headerList.get(), false);
  // The method text belongs to this call; the next request sets its own.
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, static_cast<char *>(nullptr));
  return response;
}

CURLResponse CURLImpl::PerformPut(curl_read_callback read, void *context, uint64_t size) {
  CURL *h = curl.get();
  if (size != 0 && (!read || !context)) return FailedResponse(CURLE_FAILED_INIT);
  OwnBuffer own;
  const CURLcode begun = BeginTransfer(h, errorBuffer, sizeof errorBuffer, true, own);
  if (begun != CURLE_OK) return FailedResponse(begun);
  const std::string fullURL = read ? BuildURL(true) : url;
  HeaderList headerList = BuildHeaderList();
  curl_easy_setopt(h, CURLOPT_URL, fullURL.c_str());
  // Before UPLOAD: setting POSTFIELDS (even to null) makes libcurl's method POST.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, static_cast<char *>(nullptr));
  curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.empty() ? nullptr : method.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(h, CURLOPT_HEADER, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void *>(own.get()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteToEvbuffer);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  // Without a callback libcurl would read its default source, standard input;
  // an empty memory source gives it nothing instead.
  curl_easy_setopt(h, CURLOPT_READFUNCTION, read ? read : ReadFromMemory);
  curl_easy_setopt(h, CURLOPT_READDATA, read ? context : nullptr);
  curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, static_cast<curl_seek_callback>(nullptr));
  curl_easy_setopt(h, CURLOPT_SEEKDATA, static_cast<void *>(nullptr));
  return Run(own.get(), headerList.get(), false);
}

CURLResponse CURLImpl::Run(evbuffer *own, curl_slist *headerList, bool headerOnly) {
  (void)headerList;  // alive until this returns; cleared from the handle below
  CURLResponse response;
  CURL *h = curl.get();
  response.code = curl_easy_perform(h);
  // The list and the POST text die with this call's caller; the handle must
  // not keep pointers to them.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist *>(nullptr));
  if (response.code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int32_t>(status);
    curl_off_t up = 0, down = 0;
    curl_easy_getinfo(h, CURLINFO_SPEED_UPLOAD_T, &up);
    curl_easy_getinfo(h, CURLINFO_SPEED_DOWNLOAD_T, &down);
    response.uploadSpeed = static_cast<double>(up);
    response.downloadSpeed = static_cast<double>(down);
    if (own) {
      long headerSize = 0;
      curl_easy_getinfo(h, CURLINFO_HEADER_SIZE, &headerSize);
      const size_t total = evbuffer_get_length(own);
      size_t headerLength = headerOnly ? total : headerSize > 0 ? static_cast<size_t>(headerSize) : 0;
      if (headerLength > total) headerLength = total;
      response.header = TakeBytes(own, headerLength, true);
      response.headerLength = response.header ? headerLength : 0;
      const size_t bodyLength = evbuffer_get_length(own);
      response.body = TakeBytes(own, bodyLength, false);
      response.bodyLength = response.body ? bodyLength : 0;
      if ((headerLength > 0 && !response.header) || (bodyLength > 0 && !response.body))
        response = FailedResponse(CURLE_OUT_OF_MEMORY);
    }
  }
  response.error = errorBuffer;
  return response;
}

size_t CURLImpl::WriteToEvbuffer(char *data, size_t size, size_t count, void *buffer) {
  const size_t bytes = size * count;
  if (!buffer) return 0;
  if (bytes == 0) return 0;
  // A short count makes libcurl fail the transfer (CURLE_WRITE_ERROR) rather
  // than report success over missing bytes.
  if (evbuffer_add(static_cast<evbuffer *>(buffer), data, bytes) != 0) return 0;
  return bytes;
}

size_t CURLImpl::ReadFromMemory(char *data, size_t size, size_t count, void *context) {
  MemorySource *source = static_cast<MemorySource *>(context);
  if (!source || !source->data || source->position >= source->length) return 0;
  uint64_t bytes = static_cast<uint64_t>(size) * count;
  const uint64_t left = source->length - source->position;
  if (bytes > left) bytes = left;
  memcpy(data, source->data + source->position, static_cast<size_t>(bytes));
  source->position += bytes;
  return static_cast<size_t>(bytes);
}

int CURLImpl::SeekInMemory(void *context, curl_off_t offset, int origin) {
  MemorySource *source = static_cast<MemorySource *>(context);
  if (!source) return CURL_SEEKFUNC_FAIL;
  int64_t target;
  switch (origin) {
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      target = static_cast<int64_t>(source->position) + offset;
      break;
    case SEEK_END:
      target = static_cast<int64_t>(source->length) + offset;
      break;
    default:
      return CURL_SEEKFUNC_OK;
  }
  // A position outside the body would make the next read copy from outside it.
  if (target < 0 || static_cast<uint64_t>(target) > source->length) return CURL_SEEKFUNC_FAIL;
  source->position = static_cast<uint64_t>(target);
  return CURL_SEEKFUNC_OK;
}

// Calls the transfer handle's progress function with libcurl's average speed
// of the direction; never aborts: cancelling is the read or write callback's job.
int CURLImpl::ReportProgress(void *context, curl_off_t total, curl_off_t done, CURLINFO speedInfo) {
  const Progress *p = static_cast<const Progress *>(context);
  if (!p || !p->callback) return 0;
  curl_off_t speed = 0;
  if (p->handle) curl_easy_getinfo(p->handle, speedInfo, &speed);
  try {
    p->callback(static_cast<uint64_t>(total), static_cast<uint64_t>(done),
                static_cast<double>(speed), p->user);
  } catch (...) {
  }
  return 0;
}

int CURLImpl::OnUploadProgress(void *context, curl_off_t, curl_off_t, curl_off_t ultotal,
                               curl_off_t ulnow) {
  return ReportProgress(context, ultotal, ulnow, CURLINFO_SPEED_UPLOAD_T);
}

int CURLImpl::OnDownloadProgress(void *context, curl_off_t dltotal, curl_off_t dlnow, curl_off_t,
                                 curl_off_t) {
  return ReportProgress(context, dltotal, dlnow, CURLINFO_SPEED_DOWNLOAD_T);
}

int CURLImpl::SockOptCallback(void *, curl_socket_t socket, curlsocktype) {
  int size = 1048576;
  setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  return CURL_SOCKOPT_OK;
}
