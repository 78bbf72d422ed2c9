// Scripted stand-in for pfctl, for the kill-switch tests. Never installed.
//
// State lives in the folder named by KELVRA_FAKE_PFCTL_DIR. Every invocation appends its argument
// vector (tab-separated) as one line to calls.log there, then answers by the command it
// recognises:
//
//   command                 key           built-in answer
//   -s info                 info          "Status: Enabled …" when the file "enabled" exists, else Disabled
//   -s References           references    the held tokens, one per line
//   -E                      enable        takes a reference: "pf enabled" / "Token : N" (stderr), marks
//   enabled -X TOKEN                release       gives it back (status 1 for an unknown token); last one
//   disables -e                      enable-e      marks enabled without a reference -a ANCHOR -f FILE load
//   copies FILE into anchor.rules -a ANCHOR -s rules      anchor-rules  prints anchor.rules -a ANCHOR -F
//   rules      flush         empties anchor.rules -s rules                main-rules    the main ruleset,
//   with the anchor "com.apple/*" point
//
// A test stages an edge case with files named after the key: KEY.out replaces the output,
// KEY.code sets the exit status (a non-zero status skips the built-in effect), KEY.delay-ms
// sleeps first. Unknown commands exit 1.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string dir;

std::string path(const std::string& name) {
  return dir + "/" + name;
}

std::optional<std::string> readText(const std::string& name) {
  std::ifstream file(path(name));
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void writeText(const std::string& name, const std::string& text) {
  std::ofstream file(path(name), std::ios::trunc);
  file << text;
}

bool exists(const std::string& name) {
  return ::access(path(name).c_str(), F_OK) == 0;
}

void appendLine(const std::string& name, const std::string& line) {
  const int fd = ::open(path(name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string withFeed = line + "\n";
  (void)!::write(fd, withFeed.data(), withFeed.size());
  ::close(fd);
}

std::vector<std::string> tokens() {
  std::vector<std::string> out;
  std::stringstream text(readText("tokens").value_or(""));
  std::string line;
  while (std::getline(text, line)) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

void saveTokens(const std::vector<std::string>& list) {
  std::string text;
  for (const auto& t : list) text += t + "\n";
  writeText("tokens", text);
}

struct Answer {
  int code = 0;
  std::string out;
  std::string err;
};

Answer builtIn(const std::string& key, const std::vector<std::string>& args) {
  Answer a;
  if (key == "info") {
    a.out = exists("enabled") ? "Status: Enabled for 0 days 00:00:01           Debug: Urgent\n"
                              : "Status: Disabled for 0 days 00:00:00          Debug: Urgent\n";
  } else if (key == "references") {
    for (const auto& t : tokens()) a.out += "TOKEN : " + t + "\n";
  } else if (key == "enable") {
    const int next = std::atoi(readText("next-token").value_or("1000").c_str());
    writeText("next-token", std::to_string(next + 1));
    auto list = tokens();
    list.push_back(std::to_string(next));
    saveTokens(list);
    writeText("enabled", "");
    a.err = "No ALTQ support in kernel\nALTQ related functions disabled\npf enabled\nToken : " +
            std::to_string(next) + "\n";
  } else if (key == "release") {
    auto list = tokens();
    const auto it = std::find(list.begin(), list.end(), args[1]);
    if (it == list.end()) {
      a.code = 1;
      a.err = "pfctl: DIOCSTOPREF: Invalid argument\n";
      return a;
    }
    list.erase(it);
    saveTokens(list);
    if (list.empty() && !exists("enabled-e")) ::unlink(path("enabled").c_str());
    a.err = "pf disabled\n";
  } else if (key == "enable-e") {
    writeText("enabled", "");
    writeText("enabled-e", "");
    a.err = "pf enabled\n";
  } else if (key == "load") {
    const std::string file = args[3];
    std::ifstream in(file);
    if (!in) {
      a.code = 1;
      a.err = "pfctl: " + file + ": No such file or directory\n";
      return a;
    }
    std::stringstream text;
    text << in.rdbuf();
    writeText("anchor.rules", text.str());
  } else if (key == "anchor-rules") {
    a.out = readText("anchor.rules").value_or("");
  } else if (key == "flush") {
    writeText("anchor.rules", "");
    a.err = "rules cleared\n";
  } else if (key == "main-rules") {
    a.out = "scrub-anchor \"com.apple/*\" all fragment reassemble\nanchor \"com.apple/*\" all\n";
  }
  return a;
}

std::string keyOf(const std::vector<std::string>& a) {
  if (a == std::vector<std::string>{"-s", "info"}) return "info";
  if (a == std::vector<std::string>{"-s", "References"}) return "references";
  if (a == std::vector<std::string>{"-E"}) return "enable";
  if (a.size() == 2 && a[0] == "-X") return "release";
  if (a == std::vector<std::string>{"-e"}) return "enable-e";
  if (a == std::vector<std::string>{"-s", "rules"}) return "main-rules";
  if (a.size() == 4 && a[0] == "-a" && a[2] == "-f") return "load";
  if (a.size() == 4 && a[0] == "-a" && a[2] == "-s" && a[3] == "rules") return "anchor-rules";
  if (a.size() == 4 && a[0] == "-a" && a[2] == "-F" && a[3] == "rules") return "flush";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const char* state = std::getenv("KELVRA_FAKE_PFCTL_DIR");
  if (!state || !*state) {
    std::fprintf(stderr, "fake pfctl: KELVRA_FAKE_PFCTL_DIR is not set\n");
    return 2;
  }
  dir = state;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) line += (i ? "\t" : "") + args[i];
  appendLine("calls.log", line);

  const std::string key = keyOf(args);
  if (key.empty()) {
    std::fprintf(stderr, "pfctl: unknown command\n");
    return 1;
  }
  if (auto delay = readText(key + ".delay-ms")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay->c_str())));
  }
  const auto stagedCode = readText(key + ".code");
  const int code = stagedCode ? std::atoi(stagedCode->c_str()) : 0;
  Answer answer;
  if (code == 0) answer = builtIn(key, args);
  if (stagedCode) answer.code = code;
  if (auto staged = readText(key + ".out")) {
    answer.out = *staged;
    answer.err.clear();
  }
  std::fwrite(answer.out.data(), 1, answer.out.size(), stdout);
  std::fflush(stdout);
  std::fwrite(answer.err.data(), 1, answer.err.size(), stderr);
  return answer.code;
}
