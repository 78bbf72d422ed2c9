// Small POSIX helpers shared by the helper's parts: files, texts, child processes.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::helper {

// The system's description of an error number ("No such file or directory").
std::string errnoText(int error);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// Removes spaces, tabs, carriage returns and line feeds at both ends.
std::string trim(std::string_view text);

// Whole file as bytes, or nothing when it cannot be read.
std::optional<std::string> readFile(const std::string& path);

// Writes `content` to a temporary file next to `path` (created 0600, so the text is never readable
// by others even for a moment) and renames it into place, so that a reader sees the old or the new
// text, never a part; then sets `mode` on the result. Not flushed to disk: these files describe a
// running core and lose their meaning with it, so a start never waits for the disk. Throws std::runtime_error
// with the system's description on failure.
void writeFileAtomically(const std::string& path, std::string_view content, mode_t mode);

// Creates the folder and its missing parents. Throws std::runtime_error with the system's
// description on failure.
void createDirectories(const std::string& path);

// Creates the folder and its missing parents like createDirectories, then gives it mode 0700
// through its own descriptor (a symbolic link in its place is refused). Throws std::runtime_error
// with the system's description on failure.
void createPrivateDirectory(const std::string& path);

// Opens the log file at `path` for appending, emptied, mode 0600. The file is opened relative to its
// folder's descriptor and never through a symbolic link, and anything but a plain file with a
// single name (a device, a FIFO, a hard link to another file) is refused. Returns the descriptor,
// or -1 when it cannot be opened safely.
int openLogFile(const std::string& path);

// Starts `path` with `arguments` (argv[0] is the path itself), no shell, the current environment,
// standard input from /dev/null, standard output and error onto the given descriptors. The child
// starts with an empty signal mask and default actions even though the helper blocks or ignores
// some signals. Returns the pid; throws std::runtime_error with the system's description when the
// executable cannot be started.
pid_t spawnProcess(const std::string& path, const std::vector<std::string>& arguments, int stdoutFd,
                   int stderrFd);

// Decimal text of a signed 32-bit number, nothing else allowed around it.
std::optional<int32_t> parseInt32(std::string_view text);

// Current UTC time as "YYYY-MM-DD hh:mm:ss +0000".
std::string utcTimestamp();

}  // namespace kelvra::helper
