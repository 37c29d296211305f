// Uses the installed C++ header: opens a file, saves it and reads a value
// back. Prints "ok" and exits 0 when all of it worked.
// SPDX-License-Identifier: MIT
#include <zvconf.hpp>

#include <cstdio>
#include <string>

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
  return ok ? 0 : 1;
}
