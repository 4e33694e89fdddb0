#pragma once
// Runs a shell command of the host (the Debian tools that check what a test wrote), with
// /usr/sbin and /sbin on the path.
#include <string>

namespace kvtest {

struct CommandResult {
  std::string output;  // standard output
  int status;          // exit status, -1 when the command could not be started
};
CommandResult run_command(const std::string& command);

}  // namespace kvtest
