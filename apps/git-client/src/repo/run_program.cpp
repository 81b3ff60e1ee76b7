/*
 * Adapts the bounded command runner to the repo's own program types. run_program and
 * ProgramSession::start copy the working directory and environment from a ProgramRun into the
 * runner's options, and program_error turns every runner error into a ProgramError. One-shot runs
 * also pass input, output cap, time limit and the choice of captured or merged standard error.
 * Sessions pass none of these and instead take a deadline on each write and read.
 */
#include "repo/run_program.hpp"

#include "process/bounded_command.hpp"

namespace repo {

namespace bc = process::bounded_command;

namespace {

// Io has no failure kind of its own, so it keeps the default Other; the runner's message is passed
// on unchanged.
ProgramError program_error(const bc::Error& error) {
  ProgramFailure kind = ProgramFailure::Other;
  switch (error.kind) {
    case bc::ErrorKind::NotFound: kind = ProgramFailure::NotFound; break;
    case bc::ErrorKind::TimedOut: kind = ProgramFailure::TimedOut; break;
    case bc::ErrorKind::OutputTooLarge: kind = ProgramFailure::OutputTooLarge; break;
    case bc::ErrorKind::Io: kind = ProgramFailure::Other; break;
  }
  return ProgramError{kind, error.message};
}

}  // namespace

std::expected<ProgramOutput, ProgramError> run_program(const ProgramRun& run) {
  bc::Options options;
  options.working_directory = run.working_directory;
  options.environment = run.environment;
  options.standard_error = run.separate_error ? bc::StandardError::Capture : bc::StandardError::WithOutput;
  auto ran = bc::run(run.program, run.args, run.input, run.output_cap, run.time_limit, options);
  if (!ran) return std::unexpected(program_error(ran.error()));
  return ProgramOutput{ran->exit_status, std::move(ran->stdout_bytes), std::move(ran->stderr_bytes)};
}

ProgramSession::ProgramSession(std::unique_ptr<bc::Session> session) : session_(std::move(session)) {}
ProgramSession::ProgramSession(ProgramSession&&) noexcept = default;
ProgramSession& ProgramSession::operator=(ProgramSession&&) noexcept = default;
ProgramSession::~ProgramSession() = default;

std::expected<ProgramSession, ProgramError> ProgramSession::start(const ProgramRun& run) {
  bc::Options options;
  options.working_directory = run.working_directory;
  options.environment = run.environment;
  auto started = bc::Session::start(run.program, run.args, options);
  if (!started) return std::unexpected(program_error(started.error()));
  // The runner's Session lives on the heap behind a unique_ptr, so the header can name it through
  // a forward declaration alone.
  return ProgramSession(std::make_unique<bc::Session>(std::move(*started)));
}

std::expected<void, ProgramError> ProgramSession::write(std::string_view bytes, Clock::time_point deadline) {
  auto written = session_->write(bytes, deadline);
  if (!written) return std::unexpected(program_error(written.error()));
  return {};
}

std::expected<std::string, ProgramError> ProgramSession::read(std::size_t count, Clock::time_point deadline) {
  auto got = session_->read(count, deadline);
  if (!got) return std::unexpected(program_error(got.error()));
  return std::move(*got);
}

void ProgramSession::finish(std::chrono::milliseconds grace) {
  // A moved-from ProgramSession holds a null session_, so finish checks for it; write and read do
  // not, and are only to be called on a session returned by start.
  if (session_) session_->finish(grace);
}

}  // namespace repo
