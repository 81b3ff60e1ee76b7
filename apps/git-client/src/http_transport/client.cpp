/*
 * Runs HTTP requests through libcurl over OpenSSL for a client configured through libgit2's Git
 * configuration. build_client refuses disabled certificate checking, loads an optional CA bundle
 * as extra roots and checks that curl has TLS. Client::send then starts one CurlResponse per
 * request. Each CurlResponse drives one easy handle inside its own multi handle: start pumps until
 * a final head (status 200 or above) arrives, and read pumps again whenever the bytes buffered by
 * the body callback run out. The extra roots enter each connection's certificate store from curl's
 * SSL context callback.
 */
#include "http_transport/client.hpp"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/c_callback.hpp"
#include "util/unique_fd.hpp"

namespace http_transport {

void X509Deleter::operator()(X509* certificate) const { X509_free(certificate); }

namespace {

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct OpenSslFree {
  void operator()(void* p) const { OPENSSL_free(p); }
};


bool is_certificate_block(const char* name) {
  return std::strcmp(name, PEM_STRING_X509) == 0 || std::strcmp(name, PEM_STRING_X509_OLD) == 0 ||
         std::strcmp(name, PEM_STRING_X509_TRUSTED) == 0;
}

// Reads PEM blocks from memory one at a time and keeps only certificate blocks; other blocks, such
// as keys, are skipped. It fails on the first certificate that does not parse. Empty input ends at
// once with no start line and gives an empty list.
util::Result<std::vector<CertificatePtr>> parse_pem_bundle(const std::string& bytes) {
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!bio) return util::fail("invalid Git HTTPS CA bundle");
  std::vector<CertificatePtr> certificates;
  while (true) {
    char* raw_name = nullptr;
    char* raw_header = nullptr;
    unsigned char* raw_data = nullptr;
    long length = 0;
    // Clearing first makes sure the error peeked after a failed read belongs to this read.
    ERR_clear_error();
    const int read = PEM_read_bio(bio.get(), &raw_name, &raw_header, &raw_data, &length);
    // The outputs are owned at once, so they are freed on every path out of the iteration,
    // including continue and return.
    std::unique_ptr<char, OpenSslFree> name(raw_name), header(raw_header);
    std::unique_ptr<unsigned char, OpenSslFree> data(raw_data);
    if (read == 0) {
      // Running out of blocks is the normal end; anything else is damage.
      const unsigned long error = ERR_peek_last_error();
      ERR_clear_error();
      if (ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE) break;
      return util::fail("invalid Git HTTPS CA bundle");
    }
    if (!is_certificate_block(name.get())) continue;
    const unsigned char* cursor = data.get();
    const bool trusted_form = std::strcmp(name.get(), PEM_STRING_X509_TRUSTED) == 0;
    // The TRUSTED form carries trust settings after the certificate, and only d2i_X509_AUX reads
    // them.
    CertificatePtr certificate(trusted_form ? d2i_X509_AUX(nullptr, &cursor, length)
                                            : d2i_X509(nullptr, &cursor, length));
    if (!certificate) {
      ERR_clear_error();
      return util::fail("invalid Git HTTPS CA bundle");
    }
    certificates.push_back(std::move(certificate));
  }
  return certificates;
}

void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class CurlResponse final : public Response {
public:
  CurlResponse() = default;
  CurlResponse(const CurlResponse&) = delete;
  CurlResponse& operator=(const CurlResponse&) = delete;
  ~CurlResponse() override {
    // The destructor body runs before any member is destroyed, so the easy handle leaves the multi
    // handle while both still exist.
    if (multi_ && easy_) curl_multi_remove_handle(multi_.get(), easy_.get());
  }

  [[nodiscard]] int status() const override { return status_; }
  [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& headers() const override {
    return headers_;
  }

  util::Result<std::size_t> read(std::span<char> buffer) override {
    // Refills only after every buffered byte has been handed out. The buffer is then emptied, and
    // either the end is reported (0 bytes, or curl's error text) or another round is pumped.
    while (offset_ == pending_.size()) {
      pending_.clear();
      offset_ = 0;
      if (done_) {
        if (result_ != CURLE_OK) return util::fail(curl_easy_strerror(result_));
        return std::size_t{0};
      }
      if (!pump()) return util::fail("HTTP client failure");
    }
    // Hands out at most what fits. With 10 bytes buffered and a 4-byte buffer, three reads return
    // 4, 4 and 2 before the next refill.
    const std::size_t count = std::min(buffer.size(), pending_.size() - offset_);
    std::memcpy(buffer.data(), pending_.data() + offset_, count);
    offset_ += count;
    return count;
  }

  std::expected<void, SendFailure> start(const Request& request, const std::vector<CertificatePtr>& roots);

private:
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* response = static_cast<CurlResponse*>(self);
    response->pending_.append(data, size * count);
    // Returning the full count tells curl every byte was taken; any other count makes curl abort
    // the transfer.
    return size * count;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* response = static_cast<CurlResponse*>(self);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Clearing at every status line leaves only the final head's headers in headers_.
    if (line.starts_with("HTTP/")) {
      // A new head: an interim response or the final one.
      response->headers_.clear();
    } else if (line.empty()) {
      long code = 0;
      curl_easy_getinfo(response->easy_.get(), CURLINFO_RESPONSE_CODE, &code);
      // A blank line closes a head. Only a code of 200 or more ends the wait in start, so a 100
      // Continue head is passed over.
      if (code >= 200) {
        response->status_ = static_cast<int>(code);
        response->head_done_ = true;
      }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos && line.front() != ' ' &&
                                                   line.front() != '\t') {
      // Lines that start with whitespace and lines without a colon are ignored. Values are trimmed
      // of spaces and tabs, so "Content-Type:  text/plain " yields ("Content-Type", "text/plain").
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      response->headers_.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
  }

  static CURLcode on_ssl_context(CURL* /*curl*/, void* ssl_context, void* roots_pointer) {
    auto* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
    for (const auto& certificate : *static_cast<const std::vector<CertificatePtr>*>(roots_pointer)) {
      // A certificate the system already trusts is not an error.
      X509_STORE_add_cert(store, certificate.get());
    }
    // Emptying the queue keeps the ignored add failures from surfacing in a later OpenSSL error
    // check.
    ERR_clear_error();
    return CURLE_OK;
  }

  // One round of transfer work; false when curl itself broke down.
  bool pump() {
    int running = 0;
    if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) return false;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
      if (message->msg == CURLMSG_DONE) {
        done_ = true;
        result_ = message->data.result;
      }
    }
    // Wait for the network only when this round brought nothing to hand on.
    const bool progress = done_ || pending_.size() > offset_ || (waiting_for_head_ && head_done_);
    // Waits at most 1000 ms for socket activity, then returns so the caller's loop checks the
    // state again.
    if (!progress && curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) return false;
    return true;
  }

  // The easy handle refers to the header list and the body, so it is
  // declared after them and goes first.
  std::unique_ptr<CURLM, MultiDeleter> multi_;
  // Owned here because curl keeps using the list passed as CURLOPT_HTTPHEADER instead of copying
  // it.
  std::unique_ptr<curl_slist, SlistDeleter> header_list_;
  // Kept alive for the whole transfer, because CURLOPT_POSTFIELDS uses the bytes in place.
  std::shared_ptr<const std::string> body_;
  std::unique_ptr<CURL, CurlDeleter> easy_;
  std::string pending_;
  std::size_t offset_ = 0;
  std::vector<std::pair<std::string, std::string>> headers_;
  int status_ = 0;
  bool head_done_ = false;
  bool waiting_for_head_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
};

std::expected<void, SendFailure> CurlResponse::start(const Request& request,
                                                     const std::vector<CertificatePtr>& roots) {
  ensure_curl();
  easy_.reset(curl_easy_init());
  multi_.reset(curl_multi_init());
  if (!easy_ || !multi_) return std::unexpected(SendFailure::Other);
  CURL* curl = easy_.get();
  // A request without a body gets an empty one, so body_ is never null below.
  body_ = request.body ? request.body : std::make_shared<const std::string>();
  // Redirects are not followed, so a 3xx comes back as the response. The total timeout is at least
  // 1 ms, since curl reads 0 as no timeout.
  bool ok = true;
  // Once one option fails, ok stays false and the && skips every later setopt call. The failure is
  // reported after all options are tried.
  auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(curl, option, value) == CURLE_OK; };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_USERAGENT, "git/vesk");
  set(CURLOPT_CONNECTTIMEOUT_MS, 10'000L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, request.timeout.count())));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Extra roots go into each connection's own store, never a cached shared one.
  set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
  // An exception in a callback ends the transfer (curl reads a short count or
  // an error code as a failure) instead of unwinding through curl.
  set(CURLOPT_SSL_CTX_FUNCTION, util::c_callback<&CurlResponse::on_ssl_context, CURLE_ABORTED_BY_CALLBACK>);
  set(CURLOPT_SSL_CTX_DATA, const_cast<std::vector<CertificatePtr>*>(&roots));
  set(CURLOPT_WRITEFUNCTION, util::c_callback<&CurlResponse::on_body, std::size_t{0}>);
  set(CURLOPT_WRITEDATA, this);
  set(CURLOPT_HEADERFUNCTION, util::c_callback<&CurlResponse::on_header, std::size_t{0}>);
  set(CURLOPT_HEADERDATA, this);
  curl_slist* list = nullptr;
  // A failed append keeps the list built so far, which header_list_ still frees, and marks the
  // request as failed.
  auto add_header = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) ok = false;
    else list = grown;
  };
  for (const auto& header : request.headers) add_header(header);
  // The whole body is at hand: no reason to wait for a 100 Continue.
  add_header("Expect:");
  header_list_.reset(list);
  set(CURLOPT_HTTPHEADER, list);
  if (request.post) {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_->size()));
    set(CURLOPT_POSTFIELDS, body_->data());
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  if (request.basic) {
    set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    set(CURLOPT_USERNAME, request.basic->username.c_str());
    set(CURLOPT_PASSWORD, request.basic->password.c_str());
  }
  if (!ok || curl_multi_add_handle(multi_.get(), curl) != CURLM_OK) return std::unexpected(SendFailure::Other);

  waiting_for_head_ = true;
  // Pumps until a final head arrives or the transfer ends. waiting_for_head_ lets pump return
  // without polling once the head is in.
  while (!head_done_ && !done_) {
    if (!pump()) return std::unexpected(SendFailure::Other);
  }
  waiting_for_head_ = false;
  // The transfer ended without a final head, and curl's result picks the failure: certificate
  // rejections and timeouts by name, anything else as Other. A received head succeeds whatever its
  // status, which the caller reads.
  if (!head_done_) {
    if (result_ == CURLE_PEER_FAILED_VERIFICATION || result_ == CURLE_SSL_INVALIDCERTSTATUS)
      return std::unexpected(SendFailure::Certificate);
    if (result_ == CURLE_OPERATION_TIMEDOUT) return std::unexpected(SendFailure::Timeout);
    return std::unexpected(SendFailure::Other);
  }
  return {};
}

}  // namespace

std::expected<std::unique_ptr<Response>, SendFailure> Client::send(Request request) const {
  auto response = std::make_unique<CurlResponse>();
  // curl gets the address of this Client's extra_roots_ for its SSL callback, so that list is what
  // each connection adds to its store.
  auto started = response->start(request, extra_roots_);
  if (!started) return std::unexpected(started.error());
  return response;
}

util::Result<std::vector<CertificatePtr>> load_ca_bundle(const std::filesystem::path& path) {
  // Non-blocking, so a FIFO named by mistake is refused rather than waited on.
  util::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return util::fail("could not open Git HTTPS CA bundle");
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return util::fail("could not inspect Git HTTPS CA bundle");
  // Anything but a regular file, such as a directory or a device, is refused before reading.
  if (!S_ISREG(info.st_mode)) return util::fail("Git HTTPS CA bundle must be a regular file");
  // One byte past the limit tells a file at the limit from a larger one.
  const std::size_t limit = max_ca_bundle_bytes + 1;
  // A file of exactly max_ca_bundle_bytes stops at end of file below the limit and passes. Any
  // larger file fills all limit bytes and is refused.
  std::string bytes(limit, '\0');
  std::size_t filled = 0;
  while (filled < limit) {
    const ssize_t got = ::read(file.get(), bytes.data() + filled, limit - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return util::fail("could not read Git HTTPS CA bundle");
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled == limit) return util::fail("Git HTTPS CA bundle exceeds 4 MiB");
  bytes.resize(filled);
  auto certificates = GC_TRY(parse_pem_bundle(bytes));
  // An empty file, or one with only non-certificate blocks, parses to no roots and is refused.
  if (certificates.empty()) return util::fail("Git HTTPS CA bundle contains no certificates");
  return certificates;
}

util::Result<std::shared_ptr<const Client>> build_client(git_config* config) {
  int verify = 1;
  // Only a key that is found and set to false is refused; a missing or unreadable key leaves
  // checking on.
  if (git_config_get_bool(&verify, config, "http.sslVerify") == 0 && verify == 0) {
    return util::fail("disabling Git HTTPS certificate verification is not supported");
  }
  git_error_clear();
  std::vector<CertificatePtr> roots;
  git_buf path = GIT_BUF_INIT;
  const int read = git_config_get_path(&path, config, "http.sslCAInfo");
  // 0 means http.sslCAInfo is set, and its bundle becomes the extra roots. GIT_ENOTFOUND means no
  // extra roots. Any other code fails.
  if (read == 0) {
    const std::filesystem::path bundle(path.ptr != nullptr ? path.ptr : "");
    git_buf_dispose(&path);
    roots = GC_TRY(load_ca_bundle(bundle));
  } else {
    git_buf_dispose(&path);
    git_error_clear();
    if (read != GIT_ENOTFOUND) return util::fail("invalid Git HTTPS CA bundle configuration");
  }
  ensure_curl();
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  // Refuses a curl built without TLS support, since every HTTPS request needs it.
  if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0)
    return util::fail("could not initialize the Git TLS client");
  return std::make_shared<const Client>(std::move(roots));
}

}  // namespace http_transport
