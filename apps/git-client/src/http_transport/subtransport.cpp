/*
 * Carries the smart protocol over HTTP. On its first call, action creates one shared HttpOperation
 * holding the deadline, credential scope and client; each call returns an HttpStream for one step.
 * An advertisement step is requested at once, as a GET of info/refs. Any other step buffers what
 * the caller writes and sends it as one POST when read is first called. perform sends each request
 * under the operation's lock, repeats it once after a 401 that offers Basic, and checks the status
 * and content type.
 */
#include "http_transport/subtransport.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "transport/remote_url.hpp"

namespace http_transport {
namespace {

constexpr const char* certificate_failure = "Git HTTPS certificate verification failed";
constexpr const char* rejected_credentials = "authentication failed: Git server rejected the supplied credentials";

// Accepts only tab and printable ASCII; a value holding control or non-ASCII bytes is skipped by
// the header checks below.
bool header_text_ok(std::string_view value) {
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

// Folds ASCII letters only: adding 32 maps 'B' (66) to 'b' (98), and every other byte compares as
// it is.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

// Splits the value at commas outside double quotes, then takes each element's first
// blank-separated word as a scheme name. For `Bearer realm="a,b", Basic realm="x"` the quoted
// comma does not split, so the elements are `Bearer realm="a,b"` and ` Basic realm="x"`, and the
// second matches.
bool offers_basic(std::string_view value) {
  std::vector<std::string_view> elements;
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quoted) {
      // A backslash skips the next character, so an escaped quote does not end the quoted string.
      if (c == '\\') ++i;
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      elements.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  // What follows an unterminated quote belongs to no element.
  if (!quoted) elements.push_back(value.substr(start));
  for (const auto element : elements) {
    auto word = [&element](std::size_t from) {
      const auto begin = element.find_first_not_of(" \t", from);
      // An element of only blanks yields an empty word, which never equals "basic".
      if (begin == std::string_view::npos) return std::pair<std::string_view, std::size_t>{{}, element.size()};
      const auto end = std::min(element.find_first_of(" \t", begin), element.size());
      return std::pair<std::string_view, std::size_t>{element.substr(begin, end - begin), end};
    };
    const auto [first, after] = word(0);
    if (!ascii_iequals(first, "basic")) continue;
    const auto [second, unused] = word(after);
    // "Basic=x" would be an auth-param of the challenge before, not a scheme.
    if (second.starts_with('=')) continue;
    return true;
  }
  return false;
}

namespace {

// Headers with unacceptable text are skipped; one Basic offer in any WWW-Authenticate header
// suffices.
bool any_basic_challenge(const Response& response) {
  for (const auto& [name, value] : response.headers()) {
    if (!ascii_iequals(name, "WWW-Authenticate") || !header_text_ok(value)) continue;
    if (offers_basic(value)) return true;
  }
  return false;
}

// Only the first Content-Type header decides. Parameters after ';' are ignored, but the media type
// must match exactly, case and whitespace included. A missing header fails.
bool content_type_matches(const Response& response, const std::string& expected) {
  for (const auto& [name, value] : response.headers()) {
    if (!ascii_iequals(name, "Content-Type")) continue;
    if (!header_text_ok(value)) return false;
    return std::string_view(value).substr(0, value.find(';')) == expected;
  }
  return false;
}

// Trailing slashes are stripped before appending, so a path /repo.git/ with service S becomes
// /repo.git/info/refs?service=S or /repo.git/S. For the advertisement this query replaces any
// query the base URL had.
std::string request_url(const std::string& base_url, const std::string& service, bool advertisement) {
  auto url = transport::parse_url(base_url);
  // The base URL came out of the same parser, so this cannot fail.
  if (!url) return base_url;
  while (url->path.ends_with('/')) url->path.pop_back();
  url->path += advertisement ? "/info/refs" : "/" + service;
  if (advertisement) url->query = "service=" + service;
  return url->serialize();
}

// One request of the operation, with the single repetition a 401 allows.
// The caller holds the operation's lock.
util::Result<std::unique_ptr<Response>> perform(HttpOperation& operation, const std::string& service,
                                                bool advertisement, std::shared_ptr<const std::string> body) {
  using Clock = std::chrono::steady_clock;
  // Serves as both the Accept header and the content type checked on success.
  const std::string expected = "application/x-" + service + (advertisement ? "-advertisement" : "-result");
  const std::string url = request_url(operation.base_url, service, advertisement);
  while (true) {
    const auto now = Clock::now();
    // Checked before every attempt, the repetition after a 401 included.
    if (operation.deadline <= now) return util::fail("Git HTTP operation timed out", util::ErrorKind::Timeout);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(operation.deadline - now);
    Request request;
    request.url = url;
    request.post = !advertisement;
    request.headers.push_back("Accept: " + expected);
    if (!advertisement) {
      request.headers.push_back("Content-Type: application/x-" + service + "-request");
      // The same shared body is reused if the request is repeated after a 401.
      request.body = body;
    }
    request.basic = operation.credentials;
    // With 10 s of the operation left and a 60 s request limit, this request gets 10 s.
    request.timeout = std::min(left, operation.request_limit);
    auto sent = operation.client->send(std::move(request));
    if (!sent) {
      if (sent.error() == SendFailure::Certificate)
        return util::fail(certificate_failure, util::ErrorKind::Certificate);
      if (sent.error() == SendFailure::Timeout) return util::fail("Git HTTP request timed out", util::ErrorKind::Timeout);
      return util::fail("Git HTTP request failed");
    }
    auto response = std::move(*sent);
    const int status = response->status();
    // Only one 401 is answered per operation. auth_attempted stays set, so a second 401, even on a
    // later step, fails as rejected credentials.
    if (status == 401) {
      if (operation.auth_attempted) return util::fail(rejected_credentials, util::ErrorKind::Authentication);
      operation.auth_attempted = true;
      if (!any_basic_challenge(*response))
        return util::fail("Git server did not offer supported HTTP Basic authentication");
      // The 401 response is released before the credential lookup, which is given the operation
      // deadline.
      response.reset();
      operation.credentials = GC_TRY(transport::lookup_credentials(operation.scope, operation.deadline));
      continue;
    }
    if (status >= 200 && status <= 299) {
      if (!content_type_matches(*response, expected))
        return util::fail("Git server did not return the expected smart HTTP content type");
      return response;
    }
    // Every status outside 2xx other than 401, redirects included, ends the step with its number.
    return util::fail("Git HTTP server returned status " + std::to_string(status));
  }
}

// One protocol step. For an advertisement the response exists from construction and writes are
// refused. For other steps, writes collect the request body until the first read sends it.
class HttpStream final : public transport::Stream {
public:
  HttpStream(std::shared_ptr<HttpOperation> operation, std::string service, bool advertisement,
             std::unique_ptr<Response> response)
      : operation_(std::move(operation)),
        service_(std::move(service)),
        advertisement_(advertisement),
        response_(std::move(response)) {}

  util::Result<std::size_t> read(std::span<char> buffer) override {
    // An empty buffer returns 0 without sending the buffered request.
    if (buffer.empty()) return std::size_t{0};
    if (!response_) {
      // The body is handed over: once sent it is not needed again.
      auto body = std::make_shared<const std::string>(std::move(body_));
      body_ = std::string();
      // Requests of one operation are serialised because perform updates its shared credentials
      // and auth flag.
      std::lock_guard guard(operation_->lock);
      response_ = GC_TRY(perform(*operation_, service_, false, std::move(body)));
      if (!response_) return util::fail("Git HTTP response missing");
    }
    auto count = response_->read(buffer);
    if (!count) return util::fail("Git HTTP response read failed");
    // The overflow check comes before adding. The 2 GiB cap then fails the read that crosses it,
    // after earlier reads have already returned their bytes.
    if (*count > std::numeric_limits<std::uint64_t>::max() - received_)
      return util::fail("Git HTTP response too large");
    received_ += *count;
    if (received_ > max_download_bytes) return util::fail("Git HTTP response exceeds 2 GiB");
    return *count;
  }

  util::Result<void> write(std::span<const char> bytes) override {
    if (response_ || advertisement_) return util::fail("Git HTTP request already sent");
    // Subtracting avoids overflowing the sum. body_ never exceeds max_upload_bytes, so the
    // difference cannot wrap.
    if (bytes.size() > max_upload_bytes - body_.size()) return util::fail("Git HTTP upload exceeds 256 MiB");
    body_.append(bytes.data(), bytes.size());
    return {};
  }


private:
  std::shared_ptr<HttpOperation> operation_;
  std::string service_;
  bool advertisement_;
  std::string body_;
  std::unique_ptr<Response> response_;
  std::uint64_t received_ = 0;
};

}  // namespace


// slot_lock_ guards only the choice of operation; requests run outside it, under the operation's
// own lock.
util::Result<std::unique_ptr<transport::Stream>> HttpSubtransport::action(std::string_view url,
                                                                          transport::Service service) {
  std::shared_ptr<HttpOperation> operation;
  {
    std::lock_guard guard(slot_lock_);
    if (operation_) {
      // Every action of one subtransport must use the first action's URL; the operation and its
      // deadline are created once and shared by every stream.
      if (operation_->url_text != url) return util::fail("Git HTTP remote changed during an operation");
    } else {
      auto parsed = GC_TRY(transport::check_http_url(url));
      const auto scope = std::find_if(scopes_.begin(), scopes_.end(),
                                      [&](const transport::CredentialScope& s) { return s.url == url; });
      // The URL must equal, character for character, a URL the scope list was built for.
      if (scope == scopes_.end()) return util::fail("Git HTTP remote has no matching credential scope");
      auto created = std::make_shared<HttpOperation>();
      created->url_text = std::string(url);
      // The request URL carries no user name; identity travels only in the request's Basic
      // credentials.
      parsed.username.clear();
      created->base_url = parsed.serialize();
      created->scope = *scope;
      const auto now = std::chrono::steady_clock::now();
      // Keeps the addition below inside the range of steady_clock's time_point.
      if (now > std::chrono::steady_clock::time_point::max() - limits_.operation)
        return util::fail("Git HTTP deadline exceeds the clock range");
      created->deadline = now + limits_.operation;
      created->request_limit = limits_.request;
      created->client = client_;
      operation_ = std::move(created);
    }
    operation = operation_;
  }
  const std::string service_name(transport::remote_program(service));
  const bool advertisement = transport::is_advertisement(service);
  std::unique_ptr<Response> response;
  // Only the advertisement is fetched here; a POST step waits until its body has been written.
  if (advertisement) {
    std::lock_guard guard(operation->lock);
    response = GC_TRY(perform(*operation, service_name, true, nullptr));
  }
  return std::make_unique<HttpStream>(std::move(operation), service_name, advertisement, std::move(response));
}

}  // namespace http_transport
