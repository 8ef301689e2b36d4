// What every developer tool does alike: the command line (--help, usage
// errors), reading its input and writing its output with failures told in one
// line that names the file and the reason in plain words.
//
// Exit codes: 0 done (and --help), 1 the work failed (a file that cannot be
// read or written, an input that is refused), 2 a usage error.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class cException;

constexpr int kToolFailed = 1;
constexpr int kToolUsageError = 2;

struct rTool {
  const char* name;   // as the messages start, "imgdump"
  const char* usage;  // the arguments, "<image file> <output.pam>"
  const char* about;  // what --help says after the usage line
};

// An option that takes a value ("--signature TEXT"); value keeps its default
// when the option is not given.
struct rToolOption {
  std::string_view name;
  std::string* value;
};

// The positional arguments, exactly count of them, after the options. Prints
// the usage and exits 0 for --help or -h; exits 2 with one line on stderr for
// an unknown option, an option without its value or another count. "--" ends
// the options.
std::vector<std::string> tool_arguments(const rTool& tool, int argc, char** argv, size_t count,
                                        std::initializer_list<rToolOption> options = {});

// The whole of a file that must hold something. False with the reason in
// plain words ("no such file [ENOENT]", "is a folder, not a file", "is empty").
bool tool_load(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason);
// Writes the file anew with exactly bytes. False with the reason in plain words.
bool tool_save(const std::string& path, const void* bytes, size_t size, std::string& reason);

// Ends a run whose result is written on standard output: a failure to write
// it ("no space left on device") turns result into kToolFailed with one line.
int tool_finish(const rTool& tool, int result);

// Prints "name: path: reason" on stderr and answers kToolFailed.
int tool_fail(const rTool& tool, const std::string& path, const std::string& reason);

// The first record of the object's log (the cause; later ones tell where it passed) in plain words with its
// code and tag in brackets, "bad CRC [154 errBadCRC]"; "no cause logged" without one.
std::string tool_logged_cause(const cException& object);
