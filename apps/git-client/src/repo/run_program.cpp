#include "repo/run_program.hpp"

#include "process/bounded_command.hpp"

namespace repo {

std::expected<ProgramOutput, ProgramError> run_program(const ProgramRun& run) {
  namespace bc = process::bounded_command;
  bc::Options options;
  options.working_directory = run.working_directory;
  options.environment = run.environment;
  options.standard_error = run.separate_error ? bc::StandardError::Capture : bc::StandardError::WithOutput;
  auto ran = bc::run(run.program, run.args, run.input, run.output_cap, run.time_limit, options);
  if (!ran) {
    ProgramFailure kind = ProgramFailure::Other;
    switch (ran.error().kind) {
      case bc::ErrorKind::NotFound: kind = ProgramFailure::NotFound; break;
      case bc::ErrorKind::TimedOut: kind = ProgramFailure::TimedOut; break;
      case bc::ErrorKind::OutputTooLarge: kind = ProgramFailure::OutputTooLarge; break;
      case bc::ErrorKind::Io: kind = ProgramFailure::Other; break;
    }
    return std::unexpected(ProgramError{kind, ran.error().message});
  }
  return ProgramOutput{ran->exit_status, std::move(ran->stdout_bytes), std::move(ran->stderr_bytes)};
}

}  // namespace repo
