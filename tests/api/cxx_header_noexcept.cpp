// Compiled only: zvconf.hpp builds as C++17 without exceptions and RTTI,
// warning-free, every member instantiated.
// SPDX-License-Identifier: MIT
#include <zvconf.hpp>

template class std::optional<zvconf::Config>;

// A string argument is text; a literal null pointer is refused at compile
// time rather than handed to the library.
static_assert(std::is_convertible_v<const char *, zvconf::cstr>);
static_assert(std::is_convertible_v<std::string, zvconf::cstr>);
static_assert(!std::is_convertible_v<std::nullptr_t, zvconf::cstr>);

void use_everything(zvconf::Config conf) {
  (void)conf.get_string("g", "k");
  (void)conf.keys("g");
  (void)conf.tokens("p");
  conf.for_each_profile("p", [](const char *) {});
  conf.for_each_profile("p", [](const char *) { return false; });
  (void)conf.create_profile("p", "t", "n", {"a"});
  (void)conf.create_generated_profile("p", "t", "n");
  (void)conf.create_group("g", {{"k", "v"}});
  (void)conf.delete_keys("g", {"a", "b"});
}
