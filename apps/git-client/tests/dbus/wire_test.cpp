// The rules the bridge applies to what callers send, without a bus: the
// arguments' bounds, invocation identifiers and file:// URIs.

#include <gtest/gtest.h>

#include "host/dbus/wire.hpp"

namespace {

using namespace host::dbus;

TEST(BusWire, NamesFollowTheProgramIdentifier) {
  const BusNames names = BusNames::for_app("org.example.GitClient");
  EXPECT_EQ(names.service, "org.example.GitClient");
  EXPECT_EQ(names.object_path, "/org/example/GitClient");
  EXPECT_EQ(names.automation_interface, "org.example.GitClient.Automation1");
  EXPECT_EQ(names.window_service(4242), "org.example.GitClient.Window_4242");
}

TEST(BusWire, ArgumentsAreBoundedObjects) {
  EXPECT_TRUE(decode_arguments(""));
  EXPECT_TRUE(decode_arguments(R"({"value":"x"})"));
  // Brackets inside a string do not count as nesting.
  EXPECT_TRUE(decode_arguments(R"({"value":")" + std::string(100, '[') + R"("})"));
  const std::string too_deep = std::string(kMaxArgumentsDepth + 1, '[') + std::string(kMaxArgumentsDepth + 1, ']');
  for (const std::string& bad : {std::string("[]"), std::string("\"x\""), std::string("{"), too_deep,
                                 R"({"v":")" + std::string(kMaxArgumentsBytes, 'x') + R"("})"}) {
    auto decoded = decode_arguments(bad);
    ASSERT_FALSE(decoded) << bad.substr(0, 40);
    EXPECT_EQ(decoded.error().code, "vesk.invalid_arguments");
  }
  EXPECT_FALSE(check_name("resource", ""));
  EXPECT_FALSE(check_name("resource", std::string(kMaxNameBytes + 1, 'r')));
}

TEST(BusWire, InvocationIdsRoundTripAndRejectOtherText) {
  host::actions::InvocationId id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(i * 17);
  EXPECT_EQ(parse_invocation(invocation_text(id)), id);
  EXPECT_EQ(invocation_text(id).size(), 32u);
  for (const char* bad : {"", "00", "zz000000000000000000000000000000", "000000000000000000000000000000000"})
    EXPECT_FALSE(parse_invocation(bad)) << bad;
}

TEST(BusWire, OnlyLocalFileUrisNameAPath) {
  struct Case {
    const char* uri;
    const char* path;  // null: refused
  };
  for (const Case& c : std::initializer_list<Case>{
           {"file:///home/u/repo", "/home/u/repo"},
           {"file://localhost/home/u/my%20repo", "/home/u/my repo"},
           {"file://example.com/home/u/repo", nullptr},
           {"http://example.com/repo", nullptr},
           {"/home/u/repo", nullptr},
           {"file:///home/u/repo?x=1", nullptr},
           {"file:///home/u/%zz", nullptr},
           {"file:///home/u/a%00b", nullptr},
       }) {
    auto path = path_of_file_uri(c.uri);
    if (c.path) {
      ASSERT_TRUE(path) << c.uri << ": " << path.error().message();
      EXPECT_EQ(*path, c.path);
    } else {
      EXPECT_FALSE(path) << c.uri;
    }
  }
}

}  // namespace
