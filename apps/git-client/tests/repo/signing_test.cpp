// Signed commits made with the real gpg and ssh-keygen, checked by
// `git verify-commit` and against what `git commit -S` makes of a copy.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "repo/commit.hpp"
#include "support/gpg_home.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"
#include "support/ssh_server.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::TempRepo;

// The commit at HEAD without its author and committer and with only the
// first and last lines of its signature, which name its kind: what must be
// the same as in git's commit, whose dates and signature bytes differ.
std::string commit_shape(const TempRepo& r) {
  // Reads the raw commit object, so header lines appear exactly as stored, with a signature spread
  // over the gpgsig line and the space-indented lines after it.
  const std::string raw = r.git({"cat-file", "commit", "HEAD"});
  std::string shape, last_signature_line;
  bool header = true, in_signature = false;
  for (const auto& line : testsupport::lines_of(raw)) {
    // A continuation line of the signature: only the latest one is kept, so that when the
    // signature ends only its final line goes into the shape. For example, gpgsig -----BEGIN SSH
    // SIGNATURE-----, three indented lines and a last line -----END SSH SIGNATURE----- give just
    // the first and the last.
    if (header && in_signature && line.starts_with(" ")) {
      last_signature_line = line;
      continue;
    }
    // The first line after the signature closes it, so the kept last line is written before that
    // line, and the raw commit's order is preserved.
    if (in_signature) shape += last_signature_line + "\n";
    // The empty line ends the header, so from here on body lines are copied as they are, even
    // those that begin with author or gpgsig.
    if (header && line.empty()) header = false;
    in_signature = header && line.starts_with("gpgsig ");
    // The dates in these two lines differ between the two commits, so they are dropped, but only
    // inside the header.
    if (header && (line.starts_with("author ") || line.starts_with("committer "))) continue;
    shape += line + "\n";
  }
  return shape;
}


// Keys of every kind, made once for the whole suite: a GnuPG home for the
// repositories' identity, an SSH key file and an agent holding a second key.
class Signing : public ::testing::Test {
protected:
  // Runs once before the suite's first test; the objects are kept behind static pointers so every
  // test and every case shares the same keys and agent.
  static void SetUpTestSuite() {
    gpg_ = new testsupport::GpgHome("Test User", "test@example.com");
    const fs::path keys = testsupport::make_temp_dir("keys");
    // Both keys live in one temporary directory, next to the allowed signers file written below.
    ssh_key_ = new fs::path(testsupport::make_ssh_key(keys, "signing"));
    agent_key_ = new fs::path(testsupport::make_ssh_key(keys, "agent"));
    agent_ = new testsupport::SshAgent();
    // Only the second key goes into the agent, so the first can serve as a key file and, given
    // with key::, as a key that no agent holds.
    agent_->add(*agent_key_);
    allowed_signers_ = new fs::path(keys / "allowed_signers");
    // Lists both public keys under the repositories' email for the git namespace, so verify-commit
    // accepts a signature made with either key.
    std::ofstream(*allowed_signers_) << "test@example.com namespaces=\"git\" " << testsupport::public_key_entry(*ssh_key_)
                                     << "\ntest@example.com namespaces=\"git\" "
                                     << testsupport::public_key_entry(*agent_key_) << "\n";
  }
  static void TearDownTestSuite() {
    // Frees each object made in SetUpTestSuite, after the suite's last test.
    delete agent_;
    delete gpg_;
    delete ssh_key_;
    delete agent_key_;
    delete allowed_signers_;
  }

  // A repository with one commit and a staged change, configured by `config`
  // (name, value pairs) and able to verify SSH signatures.
  static TempRepo repo_with(const std::vector<std::pair<std::string, std::string>>& config) {
    // Starts with a committed base so the signed commit has a parent, then stages a change so
    // there is something to commit.
    TempRepo r;
    r.commit_file("a.txt", "one\n", "base");
    r.write("a.txt", "two\n");
    r.git({"add", "a.txt"});
    // Set before the case's own pairs, so a case that named this key too would override it.
    r.git({"config", "gpg.ssh.allowedSignersFile", allowed_signers_->string()});
    for (const auto& [name, value] : config) r.git({"config", name, value});
    return r;
  }

  static testsupport::GpgHome* gpg_;
  static fs::path* ssh_key_;
  static fs::path* agent_key_;
  static testsupport::SshAgent* agent_;
  static fs::path* allowed_signers_;
};

testsupport::GpgHome* Signing::gpg_ = nullptr;
fs::path* Signing::ssh_key_ = nullptr;
fs::path* Signing::agent_key_ = nullptr;
testsupport::SshAgent* Signing::agent_ = nullptr;
fs::path* Signing::allowed_signers_ = nullptr;

TEST_F(Signing, SignedCommitVerifiesAndMatchesGit) {
  // A key under HOME, named with "~/".
  const fs::path home_key = fs::path(std::getenv("HOME")) / ".ssh" / "signing";
  // Copies the private key and its .pub to ~/.ssh, so the "~/" case names the same key pair as the
  // key file case; overwrite_existing keeps a rerun from failing on a file left behind.
  fs::create_directories(home_key.parent_path());
  fs::copy_file(*ssh_key_, home_key, fs::copy_options::overwrite_existing);
  fs::copy_file(ssh_key_->string() + ".pub", home_key.string() + ".pub", fs::copy_options::overwrite_existing);

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> config;
  };
  const Case cases[] = {
      {"openpgp, key of the committer identity", {{"commit.gpgSign", "true"}}},
      {"openpgp, key and program named",
       {{"commit.gpgSign", "true"}, {"user.signingKey", gpg_->fingerprint()}, {"gpg.program", "/usr/bin/gpg"}}},
      {"ssh key file", {{"commit.gpgSign", "true"}, {"gpg.format", "ssh"}, {"user.signingKey", ssh_key_->string()}}},
      {"ssh key file under ~", {{"commit.gpgSign", "true"}, {"gpg.format", "ssh"}, {"user.signingKey", "~/.ssh/signing"}}},
      {"ssh key of the agent",
       {{"commit.gpgSign", "true"},
        {"gpg.format", "ssh"},
        {"user.signingKey", "key::" + testsupport::public_key_entry(*agent_key_)}}},
  };
  // The agent's socket stays in the environment for every case below; the key:: case needs it to
  // reach the agent's key.
  testsupport::ScopedEnv agent("SSH_AUTH_SOCK", agent_->socket().c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo ours = repo_with(c.config);
    // Copied before committing, so both repositories start from the same base commit and the same
    // staged change.
    TempRepo theirs = TempRepo::copy_of(ours);
    const std::string message = "Signed change\n\nWith a body.\n";

    auto made = repo::commit(ours.str(), message);
    // ASSERT ends this test if the commit fails, since every check below needs the new HEAD.
    ASSERT_TRUE(made) << made.error().message();
    const auto verified = ours.git_result({"verify-commit", "HEAD"});
    EXPECT_EQ(verified.exit_code, 0) << verified.err;

    const fs::path message_file = testsupport::make_temp_dir("msg") / "message";
    // Binary mode and --cleanup=verbatim make git store the message byte for byte, as repo::commit
    // was given it.
    std::ofstream(message_file, std::ios::binary) << message;
    theirs.git({"commit", "-q", "--cleanup=verbatim", "-F", message_file.string()});
    EXPECT_EQ(commit_shape(ours), commit_shape(theirs));
    // Equal shapes would also hold if neither commit were signed; this check requires a signature
    // header in ours.
    EXPECT_NE(commit_shape(ours).find("\ngpgsig -----BEGIN "), std::string::npos);
    // The reflog subject of the new commit, on HEAD and on the branch, must read as git writes it.
    for (const std::string ref : {"HEAD", "main"})
      EXPECT_EQ(ours.git({"reflog", "-1", "--format=%gs", ref}), theirs.git({"reflog", "-1", "--format=%gs", ref}));
  }
}

TEST_F(Signing, SignedCommitsMoveHeadLikeGit) {
  // Unborn branch, then detached HEAD: the reflogs of HEAD and of the branch
  // must read as git's.
  TempRepo ours;
  // No commit yet, so the first commit lands on an unborn branch and is signed with the key of the
  // committer identity.
  ours.git({"config", "commit.gpgSign", "true"});
  ours.write("a.txt", "a\n");
  ours.git({"add", "a.txt"});
  TempRepo theirs = TempRepo::copy_of(ours);
  // Makes the same commit in both repositories, ours through repo::commit and theirs through git.
  const auto both = [&](const std::string& message) {
    auto made = repo::commit(ours.str(), message);
    ASSERT_TRUE(made) << made.error().message();
    theirs.git({"commit", "-q", "--cleanup=verbatim", "-m", message});
  };
  both("root");
  // Detaching both makes the second commit move HEAD alone and leave main at the root commit.
  ours.git({"checkout", "-q", "--detach"});
  theirs.git({"checkout", "-q", "--detach"});
  ours.write("a.txt", "b\n");
  ours.git({"add", "a.txt"});
  theirs.write("a.txt", "b\n");
  theirs.git({"add", "a.txt"});
  both("detached");

  // The detached commit's signature must pass verify-commit, with an empty result.
  EXPECT_EQ(ours.git({"verify-commit", "HEAD"}), "");
  // The detached commit's parent is the root, and main still points at the root.
  EXPECT_EQ(ours.git({"rev-parse", "HEAD^"}), ours.git({"rev-parse", "main"}));
  // Whole reflogs, not just the last entry: HEAD's covers the root commit, the checkout and the
  // detached commit, while main's covers only the root.
  for (const std::string ref : {"HEAD", "main"})
    EXPECT_EQ(ours.git({"reflog", "--format=%gs", ref}), theirs.git({"reflog", "--format=%gs", ref})) << ref;
}

TEST_F(Signing, FailedSigningCommitsNothing) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> config;
    std::string message;
    // When set, only the start of the message is fixed, because the rest is whatever ssh-keygen
    // wrote; the size check below then requires some text to follow the prefix.
    bool prefix_only = false;
  };
  // The true program exits with success and writes nothing, so a clean exit without a signature
  // must still fail. pgp is no known format, and maybe is no boolean.
  const Case cases[] = {
      {"gpg without the key",
       {{"commit.gpgSign", "true"}, {"user.signingKey", "nobody@example.com"}},
       "gpg failed to sign the data: gpg: skipped \"nobody@example.com\": No secret key "
       "gpg: signing failed: No secret key"},
      {"gpg program missing",
       {{"commit.gpgSign", "true"}, {"gpg.program", "no-such-gpg"}},
       "gpg failed to sign the data: program not found: no-such-gpg"},
      {"a program that signs nothing",
       {{"commit.gpgSign", "true"}, {"gpg.program", "true"}},
       "gpg failed to sign the data: it made no signature"},
      {"ssh without a key", {{"commit.gpgSign", "true"}, {"gpg.format", "ssh"}},
       "user.signingKey needs to be set for ssh signing"},
      {"ssh key file missing",
       {{"commit.gpgSign", "true"}, {"gpg.format", "ssh"}, {"user.signingKey", "/no/such/key"}},
       "ssh-keygen failed to sign the data: ", true},
      {"ssh key that no agent holds",
       {{"commit.gpgSign", "true"},
        {"gpg.format", "ssh"},
        {"user.signingKey", "key::" + testsupport::public_key_entry(*ssh_key_)}},
       "ssh-keygen failed to sign the data: ", true},
      {"unknown format", {{"commit.gpgSign", "true"}, {"gpg.format", "pgp"}}, "invalid value for 'gpg.format': 'pgp'"},
      {"commit.gpgSign not a boolean", {{"commit.gpgSign", "maybe"}}, "bad boolean config value for 'commit.gpgsign'"},
  };
  testsupport::ScopedEnv agent("SSH_AUTH_SOCK", agent_->socket().c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo r = repo_with(c.config);
    // Taken before the attempt and compared after it: a failed signature must leave the repository
    // as it was, with no commit made.
    const testsupport::RepoState before = testsupport::RepoState::of(r);
    auto made = repo::commit(r.str(), "msg");
    ASSERT_FALSE(made);
    if (c.prefix_only) {
      // The prefix must match, and the size check that follows requires ssh-keygen's own text
      // after it.
      EXPECT_TRUE(made.error().message().starts_with(c.message)) << made.error().message();
      EXPECT_GT(made.error().message().size(), c.message.size());
    } else {
      EXPECT_EQ(made.error().message(), c.message);
    }
    EXPECT_TRUE(testsupport::RepoState::of(r) == before);
  }
}

}  // namespace
