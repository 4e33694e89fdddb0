/*
 * Reads the command's standard output to its end before asking for the exit status.
 */
#include "testing/support/run_command.h"

#include <sys/wait.h>

#include <cstdio>

namespace kvtest {

CommandResult run_command(const std::string& command) {
  CommandResult result{"", -1};
  FILE* pipe = popen(("PATH=$PATH:/usr/sbin:/sbin " + command).c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  // A command ended by a signal has no exit code and gives -1 too.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace kvtest
