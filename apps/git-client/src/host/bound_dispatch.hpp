#pragma once

// Reporting around typed actions that widgets and window commands dispatch:
// each is noted before it goes out and reported after, so the host keeps a
// short journal of what its widgets asked for and logs every failure (a failed
// toggle would otherwise vanish without a trace, the control simply springing
// back on the next frame).

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/actions.hpp"

namespace host::bound_dispatch {

struct JournalEntry {
  enum class State : std::uint8_t { Pending, Succeeded, Failed };
  std::uint64_t sequence = 0;
  actions::TypedAction action;
  std::optional<actions::ActionContext> context;
  State state = State::Pending;
  std::optional<actions::ActionError> error;
};

// The ticket that typed_action_before hands out for report_typed_action.
struct TypedActionTicket {
  std::uint64_t sequence = 0;
};

// Notes a typed action about to be dispatched; `context` may be null.
[[nodiscard]] TypedActionTicket typed_action_before(const actions::TypedAction& action,
                                                    const actions::ActionContext* context);

// Records how the dispatch ended. A failure goes to the log as
// "typed action <type> failed (<code>): <message>".
void report_typed_action(const TypedActionTicket& ticket,
                         const actions::ActionResult<actions::executor::Dispatched>& outcome);
void report_typed_action(const TypedActionTicket& ticket, const actions::ActionError& error);

// The latest dispatches of this thread, oldest first; at most kJournalSize.
inline constexpr std::size_t kJournalSize = 64;
[[nodiscard]] const std::deque<JournalEntry>& journal();

// Where the host's log lines go; standard error unless replaced. Returns the
// sink it replaces.
using LogSink = std::function<void(std::string_view line)>;
LogSink set_log_sink(LogSink sink);
void log_line(std::string_view line);

}  // namespace host::bound_dispatch
