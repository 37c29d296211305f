// Uses the installed C++ header: opens a file, saves it and reads a value
// back. Prints "ok" and exits 0 when all of it worked, then names the
// libzvconf.so it loaded.
// SPDX-License-Identifier: MIT
#include <zvconf.hpp>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The copy the loader chose, so that the caller can tell it from any other
// installed one.
std::string loaded_library() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const auto at = line.find('/');
    if (at != std::string::npos &&
        line.find("/libzvconf.so", at) != std::string::npos)
      return line.substr(at);
  }
  return "not found";
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2)
    return 2;
  const std::string path = std::string(argv[1]) + "/consumer-cxx.conf";
  if (!g_file_set_contents(path.c_str(), "[app]\nGreeting=hello\n", -1,
                           nullptr))
    return 1;
  auto conf = zvconf::Config::open(path);
  const bool ok = conf && conf->synch() == zvconf::Result::ok &&
                  conf->get_string("app", "Greeting") == "hello";
  std::puts(ok ? "ok" : "failed");
  std::printf("library %s\n", loaded_library().c_str());
  return ok ? 0 : 1;
}
