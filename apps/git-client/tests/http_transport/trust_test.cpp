/*
 * Checks how build_client turns Git configuration into an HTTP client, and which settings it
 * refuses. The fixture writes the given text to a config file in a fresh temporary directory,
 * loads that one file into a new libgit2 config at the local level and hands it to build_client.
 * One group of cases covers values of http.sslVerify. Another points http.sslCAInfo at a bundle
 * file and covers the file's kind, its contents and its size.
 */
#include "http_transport/client.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "repo/git.hpp"
#include "support/http_server.hpp"
#include "support/sandbox.hpp"

namespace {

using testsupport::make_temp_dir;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, which
// BundleChecks guards against with its ASSERT.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class TrustTest : public ::testing::Test {
protected:
  // libgit2 must be set up before git_config_new is called in build, and each test gets a
  // directory of its own for its config and bundle files.
  void SetUp() override {
    repo::ensure_libgit2();
    dir_ = make_temp_dir("trust");
  }

  // Every call overwrites the same "config" file, so only the latest text is seen; ConfigPtr frees
  // the libgit2 config when build returns, so build_client only uses it for the length of the
  // call.
  util::Result<std::shared_ptr<const http_transport::Client>> build(const std::string& config_text) {
    std::ofstream(dir_ / "config") << config_text;
    git_config* raw = nullptr;
    EXPECT_EQ(git_config_new(&raw), 0);
    repo::ConfigPtr config(raw);
    EXPECT_EQ(git_config_add_file_ondisk(raw, (dir_ / "config").c_str(), GIT_CONFIG_LEVEL_LOCAL, nullptr, 0), 0);
    return http_transport::build_client(config.get());
  }

  std::filesystem::path file(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return dir_ / name;
  }

  std::filesystem::path dir_;
};

// Only the values that would switch verification off are refused. An unrecognised value such as
// "maybe" is accepted, and so is a config with no http section at all.
TEST_F(TrustTest, VerificationCannotBeTurnedOff) {
  const std::pair<const char*, bool> cases[] = {
      {"false", false}, {"no", false}, {"off", false}, {"0", false}, {"true", true}, {"maybe", true},
  };
  for (const auto& [value, accepted] : cases) {
    auto client = build(std::string("[http]\n\tsslVerify = ") + value + "\n");
    EXPECT_EQ(bool(client), accepted) << value;
    if (!client) {
      EXPECT_EQ(client.error().message(), "disabling Git HTTPS certificate verification is not supported") << value;
    }
  }
  EXPECT_TRUE(build(""));
}

TEST_F(TrustTest, BundleChecks) {
  const std::string ca = slurp(testsupport::test_certificates().ca_pem);
  ASSERT_FALSE(ca.empty());
  std::string damaged = ca;
  // Overwrites a byte halfway through the certificate with '!', so the block is still there but
  // its content can no longer be read.
  damaged[damaged.size() / 2] = '!';
  std::filesystem::create_directories(dir_ / "a-directory");
  struct Case {
    std::string name;
    std::filesystem::path path;
    std::string message;  // empty: accepted
  };
  // The valid case also shows that text before the first block and a certificate repeated twice
  // are both accepted.
  const Case cases[] = {
      {"valid", file("ok.pem", "comment before\n" + ca + ca), ""},
      {"directory", dir_ / "a-directory", "Git HTTPS CA bundle must be a regular file"},
      {"missing", dir_ / "missing.pem", "could not open Git HTTPS CA bundle"},
      {"empty", file("empty.pem", ""), "Git HTTPS CA bundle contains no certificates"},
      {"comments only", file("comments.pem", "# nothing here\njust words\n"),
       "Git HTTPS CA bundle contains no certificates"},
      {"damaged block", file("damaged.pem", damaged), "invalid Git HTTPS CA bundle"},
      {"unterminated block", file("cut.pem", ca.substr(0, ca.size() / 2)), "invalid Git HTTPS CA bundle"},
  };
  for (const auto& c : cases) {
    auto client = build("[http]\n\tsslCAInfo = " + c.path.string() + "\n");
    if (c.message.empty()) {
      EXPECT_TRUE(client) << c.name << ": " << client.error().message();
    } else {
      ASSERT_FALSE(client) << c.name;
      EXPECT_EQ(client.error().message(), c.message) << c.name;
    }
  }
  // A path in the "~user/" form is refused with the configuration message rather than one of the
  // file messages above.
  auto unsupported = build("[http]\n\tsslCAInfo = ~someone/ca.pem\n");
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().message(), "invalid Git HTTPS CA bundle configuration");
}

TEST_F(TrustTest, BundleSizeLimitIsFourMebibytes) {
  const std::string ca = slurp(testsupport::test_certificates().ca_pem);
  // Text outside PEM blocks is allowed, so padding makes a valid bundle of any size.
  std::string at_limit = ca + std::string(http_transport::max_ca_bundle_bytes - ca.size() - 1, 'x') + "\n";
  ASSERT_EQ(at_limit.size(), http_transport::max_ca_bundle_bytes);
  auto accepted = build("[http]\n\tsslCAInfo = " + file("limit.pem", at_limit).string() + "\n");
  EXPECT_TRUE(accepted) << accepted.error().message();
  // Adding one byte takes the file just past max_ca_bundle_bytes, which is the smallest size that
  // must be refused.
  auto refused = build("[http]\n\tsslCAInfo = " + file("over.pem", at_limit + "x").string() + "\n");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Git HTTPS CA bundle exceeds 4 MiB");
}

}  // namespace
