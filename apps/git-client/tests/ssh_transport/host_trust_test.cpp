// The known-hosts decision on its own, over keys made by ssh-keygen. The whole
// connection is exercised in transport_test.cpp.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ssh_transport/host_trust.hpp"
#include "ssh_transport/libssh.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"
#include "support/ssh_server.hpp"

namespace {

using ssh_transport::check_known_hosts;
using ssh_transport::KeyPtr;
namespace fs = std::filesystem;

// Expected text whenever no line lists the server's key for the name and no conflict or revocation
// applies.
constexpr const char* kUnknown = "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first";

// Three key pairs made once in one temporary directory: server is the key every check presents,
// other stands for a changed key, and rsa differs from the rest by its algorithm.
struct Keys {
  fs::path dir = testsupport::make_temp_dir("keys");
  fs::path server = testsupport::make_ssh_key(dir, "server");
  fs::path other = testsupport::make_ssh_key(dir, "other");
  fs::path rsa = testsupport::make_ssh_key(dir, "rsa", "rsa");
};

// Built on the first call and kept for the whole process, so ssh-keygen runs three times no matter
// how many tests use the keys.
const Keys& keys() {
  static const Keys k;
  return k;
}

// Reads the public half from the .pub file beside the private key. A failed import is recorded as
// a test failure and yields an empty KeyPtr.
KeyPtr load(const fs::path& private_key) {
  ssh_key raw = nullptr;
  EXPECT_EQ(ssh_pki_import_pubkey_file((private_key.string() + ".pub").c_str(), &raw), SSH_OK);
  return KeyPtr(raw);
}

std::string entry(const fs::path& key) { return testsupport::public_key_entry(key); }

// The error text, or "" when the server is trusted.
std::string decide(const std::string& text, const std::string& name) {
  // The presented key is always the server key, so cases vary only the file text and the name
  // looked up.
  const auto server = load(keys().server);
  const auto decided = check_known_hosts(text, name, server.get());
  return decided ? "" : decided.error().chain();
}

// Only the default port keeps the bare host. Any other port brackets the host and appends the
// port, in the same form for an IPv6 literal.
TEST(KnownHostsName, PortTwentyTwoIsTheBareHost) {
  EXPECT_EQ(ssh_transport::known_hosts_name("example", 22), "example");
  EXPECT_EQ(ssh_transport::known_hosts_name("example", 2222), "[example]:2222");
  EXPECT_EQ(ssh_transport::known_hosts_name("::1", 2200), "[::1]:2200");
}

TEST(KnownHosts, Decisions) {
  const std::string server = entry(keys().server);
  const std::string other = entry(keys().other);
  const std::string rsa = entry(keys().rsa);
  const struct {
    const char* what;
    std::string text;
    std::string name;
    std::string expected;
  } cases[] = {
      {"listed host", "example " + server + " comment\n", "example", ""},
      {"one of several patterns", "example,alias " + server + "\n", "alias", ""},
      {"pattern list on another port", "example,alias " + server + "\n", "[example]:2222", kUnknown},
      {"bracketed name with its port", "[example]:2222 " + server + "\n", "[example]:2222", ""},
      {"no wildcards", "*.example " + server + "\n", "a.example", kUnknown},
      {"empty file", "", "example", kUnknown},
      {"another host only", "elsewhere " + server + "\n", "example", kUnknown},
      {"carriage returns", "example " + server + "\r\n", "example", ""},
      {"changed key counts lines without comments",
       "# one\n# two\nelsewhere " + other + "\nexample " + other + "\n", "example",
       "The server key changed at line 2"},
      {"changed key after a match still refuses", "example " + server + "\nexample " + other + "\n", "example",
       "The server key changed at line 2"},
      {"another algorithm is neither match nor conflict", "example " + rsa + "\n", "example", kUnknown},
      {"another algorithm beside the match", "example " + rsa + "\nexample " + server + "\n", "example", ""},
      {"revoked for any host despite trust", "@revoked nowhere " + server + "\nexample " + server + "\n", "example",
       "SSH host key is explicitly revoked"},
      {"revoking another key leaves trust", "@revoked * " + other + "\nexample " + server + "\n", "example", ""},
      {"revoked line without key", "@revoked example ssh-ed25519\nexample " + server + "\n", "example",
       "malformed revoked SSH host key"},
      {"cert-authority never matches", "@cert-authority example " + server + "\n", "example", kUnknown},
      {"commented-out trust", "#example " + server + "\n", "example", kUnknown},
      {"line without key field", "example ssh-ed25519\n", "example", kUnknown},
  };
  // The label is streamed into the failure message, so a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(decide(c.text, c.name), c.expected) << c.what;
}

TEST(KnownHosts, UndecodableKeyOfTheHostFailsTheCheck) {
  // Only lines that name the host (or revoke) are decoded.
  EXPECT_EQ(decide("elsewhere ssh-ed25519 AAAA!!\nexample " + entry(keys().server) + "\n", "example"), "");
  // Once the host's own line cannot be decoded, the check fails with an error other than the
  // unknown-host one. A revoke line fails the same way whatever host it names.
  EXPECT_NE(decide("example ssh-ed25519 AAAA!!\n", "example"), "");
  EXPECT_NE(decide("example ssh-ed25519 AAAA!!\n", "example"), kUnknown);
  EXPECT_NE(decide("@revoked * ssh-ed25519 AAAA!!\n", "example"), kUnknown);
}

TEST(KnownHosts, HashedEntriesFromSshKeygenMatch) {
  const fs::path file = testsupport::make_temp_dir("hashed") / "known_hosts";
  // The second entry lists the other key for the bracketed name with its port, so after hashing
  // that name has a conflicting entry.
  std::ofstream(file) << "example " << entry(keys().server) << "\n[example]:2222 " << entry(keys().other) << "\n";
  // ssh-keygen -H rewrites the file in place, replacing each host name with a |1| hashed form.
  const auto hashed = testsupport::run_process({"ssh-keygen", "-H", "-f", file.string()});
  ASSERT_EQ(hashed.exit_code, 0) << hashed.err;
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Shows that hashing took place: the file opens with a hash and no plain name is left.
  ASSERT_TRUE(text.starts_with("|1|")) << text;
  EXPECT_EQ(text.find("example"), std::string::npos);

  EXPECT_EQ(decide(text, "example"), "");
  EXPECT_EQ(decide(text, "[example]:2222"), "The server key changed at line 2");
  EXPECT_EQ(decide(text, "elsewhere"), kUnknown);
}

TEST(KnownHosts, TheFileMustBeReadableText) {
  // verify_host_key finds home/.ssh/known_hosts by itself, so each step changes only what sits at
  // that path.
  const fs::path home = testsupport::make_temp_dir("home");
  const auto server = load(keys().server);
  const std::string unreadable = "cannot read ~/.ssh/known_hosts; trust the server explicitly first";
  const auto verify = [&] {
    const auto r = ssh_transport::verify_host_key(home, "example", 22, server.get());
    return r ? "" : r.error().chain();
  };
  EXPECT_EQ(verify(), unreadable);  // no file
  fs::create_directories(home / ".ssh");
  // A lone high byte that begins no valid UTF-8 sequence makes the whole file unreadable, even
  // though the trusted line comes before it.
  std::ofstream(home / ".ssh" / "known_hosts") << "example " << entry(keys().server) << "\n# caf\xe9\n";
  EXPECT_EQ(verify(), unreadable);  // not UTF-8
  // std::ofstream truncates by default, so this replaces the file with the same line and a
  // well-formed two-byte UTF-8 sequence.
  std::ofstream(home / ".ssh" / "known_hosts") << "example " << entry(keys().server) << "\n# caf\xc3\xa9\n";
  EXPECT_EQ(verify(), "");
  fs::remove(home / ".ssh" / "known_hosts");
  // A directory at the path counts as unreadable too.
  fs::create_directories(home / ".ssh" / "known_hosts");
  EXPECT_EQ(verify(), unreadable);  // a directory
}

}  // namespace
