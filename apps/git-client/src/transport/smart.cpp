/*
 * Adapts the C++ Subtransport and Stream interfaces to libgit2's C smart-subtransport callbacks.
 * make_smart_transport passes a Pending (subtransport plus limits) to git_transport_smart, whose
 * create_subtransport callback moves it into a SubtransportBox. Each action then wraps a new
 * Stream in a StreamBox, adding an AdvertisementGuard for the advertisement services, and
 * stream_read feeds every chunk through that guard. The two boxes point at each other through
 * owner and current, and whichever libgit2 frees first clears the other's link. Every callback
 * runs inside guarded and reports failures through report_to_libgit2 and libgit2_code.
 */
#include "transport/smart.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "util/c_callback.hpp"

namespace transport {
namespace {

// libgit2 sees the base; the rest is ours, reached by a downcast.
struct SubtransportBox;

// libgit2 only ever holds the base pointer; the callbacks static_cast it back, which holds because
// every stream handed out is created as a StreamBox in subtransport_action.
struct StreamBox : git_smart_subtransport_stream {
  std::unique_ptr<Stream> stream;
  SubtransportBox* owner = nullptr;
  // Watches the reference advertisement a stream opened for one starts with.
  std::optional<AdvertisementGuard> guard;
};

struct SubtransportBox : git_smart_subtransport {
  std::unique_ptr<Subtransport> subtransport;
  AdvertisementLimits limits;
  // The stream of the running exchange, for stateful reuse; libgit2 owns it.
  StreamBox* current = nullptr;
};

// Nothing may unwind into libgit2's C frames.
template <typename Body>
int guarded(Body body) {
  return util::call_guarded(body, [](const char* what) { return report_to_libgit2(util::Error(what)); });
}

// Sets *bytes_read to zero first so a failed read reports no data. If a chunk crosses a limit it
// becomes an error, and none of its bytes are passed on.
int stream_read(git_smart_subtransport_stream* raw, char* buffer, std::size_t size, std::size_t* bytes_read) {
  *bytes_read = 0;
  return guarded([&] {
    auto* box = static_cast<StreamBox*>(raw);
    auto n = box->stream->read(std::span<char>(buffer, size));
    if (!n) return report_to_libgit2(n.error(), libgit2_code(n.error()));
    if (box->guard) {
      // Bytes past a limit never reach libgit2.
      if (auto within = box->guard->pass(std::span<const char>(buffer, *n)); !within)
        return report_to_libgit2(within.error());
      if (box->guard->finished()) box->guard.reset();
    }
    *bytes_read = *n;
    return 0;
  });
}

int stream_write(git_smart_subtransport_stream* raw, const char* buffer, std::size_t length) {
  return guarded([&] {
    auto* box = static_cast<StreamBox*>(raw);
    auto done = box->stream->write(std::span<const char>(buffer, length));
    if (!done) return report_to_libgit2(done.error(), libgit2_code(done.error()));
    return 0;
  });
}

// Unlinks itself from its subtransport before deletion so current never names a freed stream.
// owner is already null when the subtransport was freed first.
void stream_free(git_smart_subtransport_stream* raw) {
  auto* box = static_cast<StreamBox*>(raw);
  if (box->owner != nullptr && box->owner->current == box) box->owner->current = nullptr;
  delete box;
}

int subtransport_action(git_smart_subtransport_stream** out, git_smart_subtransport* raw, const char* url,
                        git_smart_service_t service) {
  *out = nullptr;
  return guarded([&] {
    auto* box = static_cast<SubtransportBox*>(raw);
    auto stream = box->subtransport->action(url != nullptr ? std::string_view(url) : std::string_view(),
                                            static_cast<Service>(service));
    if (!stream) return report_to_libgit2(stream.error(), libgit2_code(stream.error()));
    // The call succeeded but returned no stream: a stateful exchange continues on the stream the
    // advertisement opened, which must still be alive.
    if (!*stream) {
      if (box->current == nullptr)
        return report_to_libgit2(util::Error("the exchange has no open stream to continue on"));
      *out = box->current;
      return 0;
    }
    auto stream_box = std::make_unique<StreamBox>();
    stream_box->subtransport = raw;
    stream_box->read = stream_read;
    stream_box->write = stream_write;
    stream_box->free = stream_free;
    stream_box->stream = std::move(*stream);
    stream_box->owner = box;
    // Only the two advertisement services get a guard; pack bodies are never watched.
    if (is_advertisement(static_cast<Service>(service))) stream_box->guard.emplace(box->limits);
    // The newest stream is the one later nullptr answers continue on. release passes ownership to
    // libgit2, and stream_free deletes the box.
    box->current = stream_box.get();
    *out = stream_box.release();
    return 0;
  });
}

int subtransport_close(git_smart_subtransport* raw) {
  return guarded([&] {
    auto* box = static_cast<SubtransportBox*>(raw);
    auto closed = box->subtransport->close();
    if (!closed) return report_to_libgit2(closed.error(), libgit2_code(closed.error()));
    return 0;
  });
}

void subtransport_free(git_smart_subtransport* raw) {
  auto* box = static_cast<SubtransportBox*>(raw);
  // A stream libgit2 still holds must not reach back into a freed box.
  if (box->current != nullptr) box->current->owner = nullptr;
  delete box;
}

// Carries the subtransport and limits to create_subtransport through libgit2's void* param. It
// lives on make_smart_transport's stack, so it is only read during git_transport_smart.
struct Pending {
  std::unique_ptr<Subtransport> subtransport;
  AdvertisementLimits limits;
};

int create_subtransport(git_smart_subtransport** out, git_transport* /*owner*/, void* param) {
  *out = nullptr;
  return guarded([&] {
    auto* pending = static_cast<Pending*>(param);
    auto box = std::make_unique<SubtransportBox>();
    box->action = subtransport_action;
    box->close = subtransport_close;
    box->free = subtransport_free;
    box->subtransport = std::move(pending->subtransport);
    box->limits = pending->limits;
    *out = box.release();
    return 0;
  });
}

// Formats a limit for messages: 64 << 20 gives "64 MiB", and 1000 gives "1000 bytes" because it is
// not a whole number of MiB.
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t mib = 1ULL << 20;
  if (bytes % mib == 0) return fmt::format("{} MiB", bytes / mib);
  return fmt::format("{} bytes", bytes);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Git errors keep their own code only when it is negative. Every other case becomes GIT_ERROR, so
// libgit2 always receives a failure value.
int libgit2_code(const util::Error& error) {
  switch (error.kind()) {
    case util::ErrorKind::Authentication: return GIT_EAUTH;
    case util::ErrorKind::Certificate: return GIT_ECERTIFICATE;
    case util::ErrorKind::Git: return error.git_code() < 0 ? error.git_code() : GIT_ERROR;
    case util::ErrorKind::Timeout:
    case util::ErrorKind::ChangedOnDisk:
    case util::ErrorKind::Other: break;
  }
  return GIT_ERROR;
}

int report_to_libgit2(const util::Error& error) { return report_to_libgit2(error, libgit2_code(error)); }

// Works in steps that may split across chunks: collect four hex length digits, then skip that
// line's payload, counting bytes and non-flush lines. Example: "001e# service=git-upload-pack\n"
// has length 0x1e = 30, so 26 payload bytes. Its first 10 bytes match the header, flushes_left_
// becomes 2, and the list ends at the second "0000". The header line itself counts toward the
// reference limit.
util::Result<void> AdvertisementGuard::pass(std::span<const char> bytes) {
  constexpr std::string_view service_header = "# service=";
  while (!bytes.empty() && state_ != State::Done) {
    std::size_t take = 0;
    if (state_ == State::Length) {
      take = std::min(sizeof length_ - length_filled_, bytes.size());
      std::copy_n(bytes.data(), take, length_ + length_filled_);
      length_filled_ += take;
    } else {
      take = std::min(payload_left_, bytes.size());
      if (first_line_ && first_payload_.size() < service_header.size())
        first_payload_.append(bytes.data(), std::min(take, service_header.size() - first_payload_.size()));
      payload_left_ -= take;
    }
    bytes = bytes.subspan(take);
    bytes_ += take;
    // Checked after every step, so the step that crosses the byte limit fails even if the list
    // would end right after it.
    if (bytes_ > limits_.bytes)
      return util::fail("remote reference advertisement exceeds " + size_text(limits_.bytes));

    if (state_ == State::Length && length_filled_ == sizeof length_) {
      length_filled_ = 0;
      std::size_t length = 0;
      for (const char c : length_) {
        const int digit = hex_digit(c);
        // A non-hex length means the data is not packet lines. The guard stops watching and
        // returns success, leaving libgit2 to reject the data.
        if (digit < 0) {
          state_ = State::Done;
          return {};
        }
        length = length * 16 + static_cast<std::size_t>(digit);
      }
      if (length == 0) {
        first_line_ = false;
        if (--flushes_left_ == 0) state_ = State::Done;
        continue;
      }
      if (++lines_ > limits_.references)
        return util::fail(fmt::format("remote reference advertisement exceeds {} references", limits_.references));
      // 1 to 3 are the special packets of protocol version 2, without payload.
      payload_left_ = length < 4 ? 0 : length - 4;
      if (payload_left_ > 0) state_ = State::Payload;
      else first_line_ = false;
    } else if (state_ == State::Payload && payload_left_ == 0) {
      // Smart HTTP puts a header, ended by a flush of its own, before the list.
      if (first_line_ && first_payload_ == service_header) ++flushes_left_;
      first_line_ = false;
      first_payload_.clear();
      state_ = State::Length;
    }
  }
  return {};
}


int report_to_libgit2(const util::Error& error, int code) {
  git_error_set_str(GIT_ERROR_NET, error.chain().c_str());
  return code < 0 ? code : GIT_ERROR;
}

int make_smart_transport(git_transport** out, git_remote* owner, std::unique_ptr<Subtransport> subtransport,
                         Mode mode, AdvertisementLimits limits) {
  // libgit2 calls create_subtransport before git_transport_smart returns;
  // should it fail first, the subtransport is freed here.
  Pending pending{std::move(subtransport), limits};
  git_smart_subtransport_definition definition{};
  definition.callback = create_subtransport;
  definition.rpc = mode == Mode::StatelessRpc ? 1 : 0;
  definition.param = &pending;
  return guarded([&] { return git_transport_smart(out, owner, &definition); });
}

}  // namespace transport
