// The walk of demo.c in C++ with zvconf.hpp: the same steps, the same
// output, and not one g_free. The middle part is the typical request of a
// service: a worker thread fetches the handle by path, creates a profile
// under a generated token, fills in a setting and saves; another thread
// reads the setting back by token.
// SPDX-License-Identifier: MIT
#include <zvconf.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

int code(zvconf::Result result) { return static_cast<int>(result); }

// Runs on a worker thread; returns the new profile's token, or nothing.
std::optional<std::string> add_profile(const std::string &path) {
  const auto conf = zvconf::Config::get(path);
  std::printf("worker: fetched the handle of %s: %s\n", path.c_str(),
              conf ? "ok" : "not registered");
  if (!conf)
    return std::nullopt;

  const zvconf::Created created =
      conf->create_generated_profile("accounts", "user", "Guest", {"Home"});
  std::printf("worker: create profile in [accounts]: %d, token %s\n",
              code(created.result),
              created.result == zvconf::Result::ok ? created.token.c_str()
                                                   : "(none)");
  if (created.result != zvconf::Result::ok)
    return std::nullopt;

  const std::string group = "accounts." + created.token;
  std::printf("worker: set [%s] Home to /home/guest: %d\n", group.c_str(),
              code(conf->set_string(group, "Home", "/home/guest")));
  std::printf("worker: synch: %d\n", code(conf->synch()));
  return created.token;
}

// Runs on another thread: reads the setting back by token.
void read_profile(const std::string &path, const std::string &token) {
  const auto conf = zvconf::Config::get(path);
  if (!conf)
    return;
  const auto home = conf->get_string_by_token("accounts", "Home", token);
  std::printf("reader: Home of token %s: %s\n", token.c_str(),
              home ? home->c_str() : "(none)");
}

void show_file(const std::string &path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  if (in)
    std::printf("----- %s -----\n%s-----\n", path.c_str(), text.str().c_str());
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SETTINGS-FILE\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];

  std::printf("register %s: %s\n", path.c_str(),
              zvconf::register_file(path) ? "ok" : "failed");
  const auto conf = zvconf::Config::get(path);
  if (!conf)
    return 1;

  if (const auto port = conf->get_int("service", "Port"))
    std::printf("read [service] Port: %d\n", *port);
  if (const auto verbose = conf->get_bool("service", "Verbose"))
    std::printf("read [service] Verbose: %s\n", *verbose ? "yes" : "no");

  std::printf("set [service] Port to 8081: %d\n",
              code(conf->set_int("service", "Port", 8081)));

  std::printf("synch: %d\n", code(conf->synch()));

  std::optional<std::string> token;
  std::thread([&] { token = add_profile(path); }).join();
  if (token)
    std::thread([&] { read_profile(path, *token); }).join();
  show_file(path);
  return 0;
}
