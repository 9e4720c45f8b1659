// Running outside tools (python3, openssl, gzip, helper programs) from
// tests, to cross-check formats against independent implementations.
#pragma once

#include <string>
#include <vector>

namespace ka::testing {

struct CommandResult {
  int exit_code = -1;   // exit status, or 128 + signal when killed
  std::string output;  // everything written to standard output
};

// Runs argv[0] (looked up on PATH) with `input` on its standard input.
// Standard error passes through to the test's own.
CommandResult RunProgram(const std::vector<std::string>& argv, const std::string& input = "");

// Runs a python3 script given as text, with arguments and input.
CommandResult RunPython(const std::string& script, const std::vector<std::string>& args = {},
                        const std::string& input = "");

// The MD5 digest of a file in hex, as md5sum prints it (a failed run
// fails the test and gives what it printed).
std::string Md5sum(const std::string& path);

// Whether process `pid` holds a descriptor of `path` (from /proc/<pid>/fd).
bool ProcessHasOpen(int pid, const std::string& path);

// Whether a program can be found on PATH.
bool HaveProgram(const std::string& name);

// Path of a built helper program (beside the test binaries).
std::string HelperPath(const std::string& name);

// Starts a test server (argv[0] a path) as a child process that ends
// with the thread that started it, with an empty signal mask, its standard
// output on `stdout_fd` (-1: /dev/null) and no other descriptor of the
// test. Returns its process id; throws on failure.
int StartServerProcess(const std::vector<std::string>& argv, int stdout_fd);

// Sends `signal` to the child and reaps it.
void StopServerProcess(int pid, int signal);

}  // namespace ka::testing
