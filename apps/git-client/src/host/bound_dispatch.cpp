/*
 * Keeps a journal, one per thread, of the typed actions that widgets dispatch, and logs their
 * failures. typed_action_before appends a Pending entry under the next sequence number and drops
 * the oldest entries beyond kJournalSize; report_typed_action finds the entry by its ticket and
 * marks it Succeeded or Failed. Calls come in that order, with the ticket from the first call
 * passed to the second.
 */
#include "host/bound_dispatch.hpp"

#include <iostream>

namespace host::bound_dispatch {

namespace {

// Dispatches happen on the user-interface thread; a journal per thread keeps
// tests and any second thread apart without a lock.
thread_local std::deque<JournalEntry> t_journal;
// The counter is incremented before use, so the first ticket is 1 and a default ticket of 0 never
// matches an entry.
thread_local std::uint64_t t_sequence = 0;

LogSink& sink() {
  static LogSink current = [](std::string_view line) { std::cerr << line << "\n"; };
  return current;
}

// A linear search over at most kJournalSize entries; null once the entry has been pushed out of
// the journal.
JournalEntry* entry_of(const TypedActionTicket& ticket) {
  for (auto& e : t_journal)
    if (e.sequence == ticket.sequence) return &e;
  return nullptr;
}

}  // namespace

TypedActionTicket typed_action_before(const actions::TypedAction& action, const actions::ActionContext* context) {
  JournalEntry entry;
  entry.sequence = ++t_sequence;
  entry.action = action;
  if (context) entry.context = *context;
  t_journal.push_back(std::move(entry));
  while (t_journal.size() > kJournalSize) t_journal.pop_front();
  return {t_sequence};
}

void report_typed_action(const TypedActionTicket& ticket, const actions::ActionError& error) {
  // Stays "?" when the entry has already aged out, and the failure is still logged.
  std::string type = "?";
  if (JournalEntry* e = entry_of(ticket)) {
    e->state = JournalEntry::State::Failed;
    e->error = error;
    type = e->action.type;
  }
  log_line("typed action " + type + " failed (" + error.code + "): " + error.message);
}

void report_typed_action(const TypedActionTicket& ticket,
                         const actions::ActionResult<actions::executor::Dispatched>& outcome) {
  if (!outcome) {
    report_typed_action(ticket, outcome.error());
    return;
  }
  if (JournalEntry* e = entry_of(ticket)) e->state = JournalEntry::State::Succeeded;
}

const std::deque<JournalEntry>& journal() { return t_journal; }

LogSink set_log_sink(LogSink next) {
  // The old sink is moved out before the new one is assigned, so the caller can restore it later.
  LogSink previous = std::move(sink());
  sink() = std::move(next);
  return previous;
}

void log_line(std::string_view line) {
  // An empty sink drops every line.
  if (sink()) sink()(line);
}

}  // namespace host::bound_dispatch
