/*
 * Checks the JSON vocabulary of the git client's operations and settings actions. It covers what
 * app::operation_from_json and app::action_from_json accept, the exact error text for each
 * rejected input, the compact text and tree that app::to_json_text and app::to_json_value produce,
 * and the refusal to encode strings that are not UTF-8. Table-driven cases pair an input text with
 * either the decoded value or a fragment its error must contain, and run_cases feeds each one
 * through a decoder. A round-trip helper encodes samples, decodes them back and requires that
 * every alternative of the variant type has at least one sample. A last test pins is_split_layout
 * to the exact text "split".
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>
#include <vector>

#include "actions/actions.hpp"

namespace {

using app::GitClientAction;
using app::GitClientOperation;
namespace act = app::action;
namespace op = app::operation;

// A case either decodes to `value` or fails with a message containing `error`.
template <class V>
struct Case {
  // The input handed to the decoder unchanged, including any surrounding whitespace or trailing
  // text.
  std::string json;
  // Holds the decoded value for an accepted case, or a fragment of the error message for a
  // rejected one; a fragment is matched as a substring, not as the whole message.
  std::variant<V, std::string> expect;
};

// Decode is any callable returning an expected-like result with has_value(), operator* and
// error().message(), so the same loop serves both operation_from_json and action_from_json.
template <class V, class Decode>
void run_cases(const std::vector<Case<V>>& cases, Decode decode) {
  for (const auto& c : cases) {
    // Labels any failure with the input text, so a broken case in the long table can be found
    // without counting entries.
    SCOPED_TRACE(c.json);
    const auto got = decode(c.json);
    if (const auto* value = std::get_if<V>(&c.expect)) {
      // The streamed message is built only when the assertion fails, that is when decoding failed,
      // so error() is reached only when an error exists.
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, *value);
    } else {
      const auto& fragment = std::get<std::string>(c.expect);
      // Likewise, *got is dereferenced only in the failure message, which gtest builds only when a
      // value was decoded after all.
      ASSERT_FALSE(got.has_value()) << "decoded to " << app::debug_text(*got);
      // A substring test lets a case pin only the part of the message that matters, such as the
      // field name, without spelling out the full expected-one-of list.
      EXPECT_NE(got.error().message().find(fragment), std::string::npos) << got.error().message();
    }
  }
}

// Wrapping the fragment as std::string makes the brace initialiser pick the string alternative of
// the expectation variant, never the value alternative.
std::string err(const char* fragment) { return fragment; }

TEST(OperationJson, DecodesAcceptedFormsAndRejectsTheRest) {
  // The decoder accepts three shapes: a bare string for a unit variant, a one-member object whose
  // value is an object of named fields, or an array of the fields in declaration order. The
  // maximum unsigned 64-bit value is accepted and one past it is out of range; an unquoted name,
  // truncated text or a raw 0xff byte inside a string is reported as invalid JSON.
  const std::vector<Case<GitClientOperation>> cases = {
      // The forms the encoder writes.
      {R"("ShowHistory")", op::ShowHistory{}},
      {" \n\t\"ShowChanges\" \r\n", op::ShowChanges{}},
      {R"({"OpenChange":{"area":"staged","path":"docs/rendering.md"}})", op::OpenChange{"staged", "docs/rendering.md"}},
      {R"({"ApplyStash":{"index":0}})", op::ApplyStash{0}},
      {R"({"ApplyStash":{"index":18446744073709551615}})", op::ApplyStash{18446744073709551615u}},
      {R"({"Push":{"remote":"origin"}})", op::Push{"origin"}},
      {R"("UndoDiscard")", op::UndoDiscard{}},
      {R"({"RestoreDiscarded":{"id":7}})", op::RestoreDiscarded{7}},
      {R"("UndoCommit")", op::UndoCommit{}},
      {R"({"AmendCommit":{"message":"reworded"}})", op::AmendCommit{"reworded"}},
      {R"({"StageLines":{"path":"a.txt","hunk":1,"first":2,"end":5}})", op::StageLines{"a.txt", 1, 2, 5}},
      {R"({"UnstageLines":["a.txt",0,0,1]})", op::UnstageLines{"a.txt", 0, 0, 1}},
      {R"({"DiscardLines":{"end":3,"first":1,"hunk":0,"path":"b"}})", op::DiscardLines{"b", 0, 1, 3}},
      {R"({"StageLines":{"path":"a.txt","hunk":1,"first":2}})", err("missing field `end`")},
      {R"({"DiscardLines":{"path":"a","hunk":-1,"first":0,"end":1}})", err("expected an unsigned 64-bit integer")},
      {R"({"Commit":{"message":"say \"hi\"\n\\ \u00e9 \ud83d\ude00"}})", op::Commit{"say \"hi\"\n\\ é 😀"}},
      // Fields in any order, unknown members skipped whatever they hold.
      {R"({"OpenChange":{"path":"a b.txt","area":"untracked"}})", op::OpenChange{"untracked", "a b.txt"}},
      {R"({"StageFile":{"path":"src/app.rs","force":true}})", op::StageFile{"src/app.rs"}},
      {R"({"StageFile":{"x":{"deep":[1,{"y":null}]},"path":"p","z":[[[]]]}})", op::StageFile{"p"}},
      // Area texts are checked when the operation runs, not here.
      {R"({"OpenChange":{"area":"Staged","path":"a"}})", op::OpenChange{"Staged", "a"}},
      // The array form, fields in declaration order.
      {R"({"StageFile":["docs/rendering.md"]})", op::StageFile{"docs/rendering.md"}},
      {R"({"OpenChange":["unstaged","src/app.rs"]})", op::OpenChange{"unstaged", "src/app.rs"}},
      {R"({"ApplyStash":[3]})", op::ApplyStash{3}},

      // Not JSON at all.
      {"", err("invalid JSON")},
      {"ShowHistory", err("invalid JSON")},
      {R"({"StageFile":{"path":"a"})", err("invalid JSON")},
      {"{\"Commit\":{\"message\":\"\xff\"}}", err("invalid JSON")},
      // Unknown variants; names are case-sensitive.
      {R"("Explode")", err("unknown variant `Explode`, expected one of `ShowChanges`, ")},
      {R"("showHistory")", err("unknown variant `showHistory`")},
      {R"({"Rebase":{"onto":"main"}})", err("unknown variant `Rebase`")},
      // Missing and repeated fields.
      {R"({"OpenChange":{"area":"staged"}})", err("missing field `path`")},
      {R"({"OpenChange":{}})", err("missing field `area`")},
      {R"({"StageFile":{"path":"a","path":"b"}})", err("duplicate field `path`")},
      {R"({"OpenChange":{"area":"staged","extra":1,"path":"a","area":"unstaged"}})", err("duplicate field `area`")},
      // Wrong JSON types.
      {R"({"ApplyStash":{"index":"0"}})", err("invalid type for field `index`: string \"0\"")},
      {R"({"ApplyStash":{"index":-1}})", err("invalid value for field `index`: integer -1")},
      {R"({"ApplyStash":{"index":1.5}})", err("floating point 1.5")},
      {R"({"ApplyStash":{"index":18446744073709551616}})", err("out of range")},
      {R"({"StageFile":{"path":7}})", err("integer 7, expected a string")},
      {R"({"StageFile":{"path":null}})", err("null, expected a string")},
      {R"({"OpenChange":["staged",["a"]]})", err("field `path`: array, expected a string")},
      {R"({"StageFile":"a"})", err("expected struct variant GitClientOperation::StageFile with 1 element")},
      {R"("StageFile")", err("invalid type: unit variant, expected struct variant GitClientOperation::StageFile")},
      {R"({"ShowHistory":{}})", err("expected unit variant GitClientOperation::ShowHistory")},
      {R"({"ShowHistory":null})", err("expected unit variant GitClientOperation::ShowHistory")},
      {R"(["ShowHistory"])", err("invalid type: array, expected enum GitClientOperation")},
      {"42", err("expected enum GitClientOperation")},
      {"{}", err("found 0 members")},
      {R"({"ShowHistory":null,"ShowChanges":null})", err("found 2 members")},
      // Array form of the wrong length.
      {R"({"OpenChange":["staged"]})",
       err("invalid length 1, expected struct variant GitClientOperation::OpenChange with 2 elements")},
      {R"({"StageFile":[]})", err("invalid length 0, expected struct variant GitClientOperation::StageFile with 1 element")},
      {R"({"Fetch":["origin","main"]})", err("expected struct variant GitClientOperation::Fetch with 1 element")},
      // Anything after the value.
      {R"({"Commit":{"message":"a"}}{"Commit":{"message":"b"}})", err("trailing characters")},
      {R"("ShowHistory" x)", err("trailing characters")},
      {"\"ShowHistory\"\n  true", err("trailing characters after the JSON value at line 2")},
  };
  // Passes the decoder function itself, so exactly the library entry point is exercised, with no
  // wrapper in between.
  run_cases(cases, app::operation_from_json);
}

// The layout text is kept as written, so "Split" decodes as readily as "split"; only
// is_split_layout, tested at the end of this file, tells them apart. The extra "theme" member
// beside "on" is skipped like any unknown member.
TEST(ActionJson, DecodesAcceptedFormsAndRejectsTheRest) {
  // A unit-variant string for a struct variant fails with the same "with 1 element" shape message
  // as an array of the wrong length.
  const std::vector<Case<GitClientAction>> cases = {
      {R"({"SetDiffLayout":{"layout":"split"}})", act::SetDiffLayout{"split"}},
      {R"({"SetDiffLayout":{"layout":"Split"}})", act::SetDiffLayout{"Split"}},
      {R"({"SetWrapLines":{"on":true}})", act::SetWrapLines{true}},
      {R"({"SetIgnoreWhitespace":{"on":false}})", act::SetIgnoreWhitespace{false}},
      {R"({"SetShowWhitespace":[false]})", act::SetShowWhitespace{false}},
      {R"({"SetSyntaxHighlight":{"theme":"dark","on":false}})", act::SetSyntaxHighlight{false}},

      {R"("StageAll")", err("unknown variant `StageAll`, expected one of `SetDiffLayout`")},
      {R"("SetWrapLines")", err("expected struct variant GitClientAction::SetWrapLines with 1 element")},
      {R"({"SetWrapLines":{}})", err("missing field `on`")},
      {R"({"SetWrapLines":{"on":true,"on":false}})", err("duplicate field `on`")},
      {R"({"SetWrapLines":{"on":"true"}})", err("string \"true\", expected a boolean")},
      {R"({"SetWrapLines":{"on":1}})", err("integer 1, expected a boolean")},
      {R"({"SetDiffLayout":[]})", err("invalid length 0, expected struct variant GitClientAction::SetDiffLayout with 1 element")},
      {R"({"SetDiffLayout":{"layout":"split"}} ,)", err("trailing characters")},
  };
  run_cases(cases, app::action_from_json);
}

// The message lists every known name in declaration order, so a user can see
// what was meant.
TEST(VocabularyJson, UnknownVariantListsEveryNameInOrder) {
  // A bare string with an unknown name; the result converts to false because it holds an error.
  const auto op_error = app::operation_from_json(R"("Frobnicate")");
  ASSERT_FALSE(op_error);
  // Compared in full, so adding, removing or reordering an operation variant must update this
  // list.
  EXPECT_EQ(op_error.error().message(),
            "unknown variant `Frobnicate`, expected one of `ShowChanges`, `ShowHistory`, `ShowBranches`, "
            "`OpenChange`, `OpenCommit`, `StageAll`, `UnstageAll`, `StageFile`, `UnstageFile`, `DiscardFile`, "
            "`Commit`, `CreateBranch`, `CheckoutBranch`, `DeleteBranch`, `SaveStash`, `ApplyStash`, `Fetch`, "
            "`Pull`, `Push`, `PushAndTrack`, `PopStash`, `DropStash`, `UndoDiscard`, `RestoreDiscarded`, "
            "`UndoCommit`, `AmendCommit`, `StageLines`, `UnstageLines`, `DiscardLines`, `OpenCommitFile`, "
            "`LoadMoreHistory`, `FilterHistory`, `SaveStashIncludingUntracked`, `OpenStash`, `OpenStashFile`, "
            "`CheckoutCommit`, `CreateBranchAt`, `CreateTag`, `DeleteTag`, `PushTag`, `RevertCommit`, "
            "`CherryPickCommit`, `MergeBranch`, `RenameBranch`, `SetUpstream`, `PushBranchAndTrack`, "
            "`CopyCommitId`");

  // The object form with an unknown name fails the same way as the bare string form, listing every
  // action name.
  const auto action_error = app::action_from_json(R"({"SetTheme":{"on":true}})");
  ASSERT_FALSE(action_error);
  EXPECT_EQ(action_error.error().message(),
            "unknown variant `SetTheme`, expected one of `SetDiffLayout`, `SetShowWhitespace`, "
            "`SetSyntaxHighlight`, `SetWrapLines`, `SetIgnoreWhitespace`, `SetCompactHistory`, "
            "`SetHistoryCurrentBranch`");
}

// The expected shape reads "element" in the singular for one field.
TEST(VocabularyJson, ArrayLengthMessageNamesTheShape) {
  // Returns the sentinel "decoded" on success, so an unexpected success fails the comparison with
  // a readable text instead of reaching error() on a value.
  const auto message = [](const auto& result) { return result ? std::string("decoded") : result.error().message(); };
  // Two elements where one field is declared gives "1 element" in the singular.
  EXPECT_EQ(message(app::operation_from_json(R"({"StageFile":["a","b"]})")),
            "invalid length 2, expected struct variant GitClientOperation::StageFile with 1 element");
  // Zero elements against two fields gives "2 elements" in the plural.
  EXPECT_EQ(message(app::operation_from_json(R"({"OpenChange":[]})")),
            "invalid length 0, expected struct variant GitClientOperation::OpenChange with 2 elements");
  // The same length message serves actions, naming GitClientAction instead of GitClientOperation.
  EXPECT_EQ(message(app::action_from_json(R"({"SetDiffLayout":["split","unified"]})")),
            "invalid length 2, expected struct variant GitClientAction::SetDiffLayout with 1 element");
}

// Members nobody reads may nest arbitrarily deep; that must neither crash nor
// keep the nesting in memory.
TEST(VocabularyJson, DeepNestingInsideASkippedMember) {
  // Two hundred thousand levels: 200000 '[' then 200000 ']', four hundred thousand bytes of
  // nesting in all.
  const std::size_t depth = 200000;
  const std::string nested = std::string(depth, '[') + std::string(depth, ']');
  // The junk member comes before "path", so the decoder must get all the way past it and still
  // read the field that follows.
  const auto ok = app::operation_from_json(R"({"StageFile":{"junk":)" + nested + R"(,"path":"a"}})");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(*ok, GitClientOperation(op::StageFile{"a"}));

  // The same openings with nothing closed must end as invalid JSON, not as a crash or an endless
  // read.
  const auto unclosed = app::operation_from_json(R"({"StageFile":{"junk":)" + std::string(depth, '['));
  ASSERT_FALSE(unclosed);
  EXPECT_NE(unclosed.error().message().find("invalid JSON"), std::string::npos);
}

TEST(VocabularyJson, EncodesCompactly) {
  // Pairs a value with the exact text its encoding must equal, byte for byte.
  struct Encoded {
    GitClientOperation value;
    const char* json;
  };
  // Fields are written in declaration order with no whitespace; an empty message is still written
  // as a field; "é" stays as raw UTF-8, not as an escape; and the maximum unsigned 64-bit index is
  // written in full.
  const Encoded operations[] = {
      {op::ShowChanges{}, R"("ShowChanges")"},
      {op::SaveStash{""}, R"({"SaveStash":{"message":""}})"},
      {op::SaveStashIncludingUntracked{"wip"}, R"({"SaveStashIncludingUntracked":{"message":"wip"}})"},
      {op::OpenStashFile{1, "a.txt"}, R"({"OpenStashFile":{"index":1,"path":"a.txt"}})"},
      {op::OpenChange{"staged", "docs/rendering.md"}, R"({"OpenChange":{"area":"staged","path":"docs/rendering.md"}})"},
      {op::ApplyStash{0}, R"({"ApplyStash":{"index":0}})"},
      {op::ApplyStash{18446744073709551615u}, R"({"ApplyStash":{"index":18446744073709551615}})"},
      {op::Commit{"a \"b\"\n\tc\\ é"}, R"({"Commit":{"message":"a \"b\"\n\tc\\ é"}})"},
      {op::StageLines{"a.txt", 1, 2, 5}, R"({"StageLines":{"path":"a.txt","hunk":1,"first":2,"end":5}})"},
      {op::CreateTag{"v1", "abc", "m"}, R"({"CreateTag":{"name":"v1","id":"abc","message":"m"}})"},
      {op::RenameBranch{"a", "b"}, R"({"RenameBranch":{"name":"a","new_name":"b"}})"},
      {op::PushBranchAndTrack{"origin", "a"}, R"({"PushBranchAndTrack":{"remote":"origin","name":"a"}})"},
  };
  for (const auto& [value, json] : operations) {
    // Encoding returns an expected-like result, because a value holding invalid UTF-8 cannot be
    // encoded.
    const auto text = app::to_json_text(value);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, json);
  }

  // Actions go through the same to_json_text as operations, because both are variant types.
  const auto action = app::to_json_text(GitClientAction(act::SetWrapLines{true}));
  ASSERT_TRUE(action);
  EXPECT_EQ(*action, R"({"SetWrapLines":{"on":true}})");

  // The document tree has the same shape as the text.
  for (const GitClientAction& value : {GitClientAction(act::SetDiffLayout{"unified"}),
                                       GitClientAction(act::SetShowWhitespace{false})}) {
    // to_json_value yields an nlohmann::json tree; parsing the encoded text must give an equal
    // tree, so the two encoders cannot drift apart.
    const auto tree = app::to_json_value(value);
    const auto text = app::to_json_text(value);
    ASSERT_TRUE(tree && text);
    EXPECT_EQ(*tree, nlohmann::json::parse(*text));
  }
}

// JSON cannot carry bytes that are not UTF-8; encoding says so instead of
// sending a text that would decode to something else.
TEST(VocabularyJson, EncodingRefusesInvalidUtf8) {
  // A 0xff byte can never appear in UTF-8, so the path cannot be carried as a JSON string.
  const auto text = app::to_json_text(GitClientOperation(op::StageFile{"bad\xff.txt"}));
  ASSERT_FALSE(text);
  // The message names the variant and the field at fault.
  EXPECT_EQ(text.error().message(), "cannot encode GitClientOperation::StageFile: field `path` is not valid UTF-8");

  // A lone lead byte with no continuation byte is refused by the tree encoder as well, and its
  // message names the field.
  const auto tree = app::to_json_value(GitClientAction(act::SetDiffLayout{"\xc3"}));
  ASSERT_FALSE(tree);
  EXPECT_NE(tree.error().message().find("field `layout`"), std::string::npos);
}

// The helper encodes each sample, decodes the text back, and requires an equal value with the same
// variant name.
template <class V>
void expect_round_trips(const std::vector<V>& samples, auto decode) {
  // Records the variant index of every sample, so the end check can tell whether some alternative
  // was left unsampled.
  std::set<std::size_t> covered;
  for (const auto& sample : samples) {
    covered.insert(sample.index());
    // A sample that fails to encode is reported through debug_text, because it has no JSON text to
    // print.
    const auto text = app::to_json_text(sample);
    ASSERT_TRUE(text) << app::debug_text(sample);
    const auto back = decode(*text);
    ASSERT_TRUE(back) << *text << ": " << back.error().message();
    // The text is streamed into the failure message, so a mismatch shows what was sent.
    EXPECT_EQ(*back, sample) << *text;
    // Checks the names as well, so two alternatives that hold equal fields cannot be confused in a
    // round trip.
    EXPECT_EQ(app::variant_name(*back), app::variant_name(sample));
  }
  // Any variant added to the type without a sample makes this count fall short of
  // std::variant_size_v and fails the test.
  EXPECT_EQ(covered.size(), std::variant_size_v<V>) << "every variant needs a sample";
}

TEST(VocabularyJson, EveryVariantRoundTrips) {
  // Samples include empty strings, the maximum unsigned 64-bit value, quotes, backslashes, tabs,
  // newlines and non-ASCII text; some variants appear twice with different edge values.
  expect_round_trips<GitClientOperation>(
      {op::ShowChanges{}, op::ShowHistory{}, op::ShowBranches{}, op::OpenChange{"untracked", "dir/ü \"q\".md"},
       op::OpenCommit{"a1b2c3d4e5f60718293a4b5c6d7e8f9012345678"}, op::StageAll{}, op::UnstageAll{},
       op::StageFile{"src/app.rs"}, op::UnstageFile{"src/render/scene.rs"}, op::DiscardFile{"Cargo.toml"},
       op::Commit{"Summary\n\nBody with\ttabs and \\ backslashes"}, op::Commit{""}, op::CreateBranch{"feature/x"},
       op::CheckoutBranch{"main"}, op::DeleteBranch{"fix/y"}, op::SaveStash{"work in progress"},
       op::ApplyStash{1}, op::Fetch{"origin"}, op::Pull{"upstream"}, op::Push{"origin"}, op::PushAndTrack{"origin"},
       op::PopStash{0}, op::DropStash{2}, op::UndoDiscard{}, op::RestoreDiscarded{42}, op::UndoCommit{},
       op::AmendCommit{"Reworded\n\nbody"}, op::StageLines{"a b.txt", 2, 3, 4},
       op::UnstageLines{"x", 0, 0, 18446744073709551615u}, op::DiscardLines{"y", 1, 5, 9},
       op::OpenCommitFile{"a1b2c3d4e5f60718293a4b5c6d7e8f9012345678", "old → new/x.txt"}, op::LoadMoreHistory{},
       op::FilterHistory{"path:docs/ \"ü\""},
       op::SaveStashIncludingUntracked{""}, op::OpenStash{3}, op::OpenStashFile{0, "dir/ü.txt"},
       op::CheckoutCommit{"a1b2c3d4e5f60718293a4b5c6d7e8f9012345678"}, op::CreateBranchAt{"topic", "HEAD~2"},
       op::CreateTag{"v1.0", "a1b2c3d", ""}, op::CreateTag{"v2.0", "a1b2c3d", "Release\n\nnotes"},
       op::DeleteTag{"v1.0"}, op::PushTag{"origin", "v1.0"}, op::RevertCommit{"a1b2c3d"},
       op::CherryPickCommit{"a1b2c3d"}, op::MergeBranch{"topic"}, op::RenameBranch{"topic", "feature/topic"},
       op::SetUpstream{"main", "origin/main"}, op::SetUpstream{"main", ""}, op::PushBranchAndTrack{"origin", "topic"},
       op::CopyCommitId{"a1b2c3d4e5f60718293a4b5c6d7e8f9012345678"}},
      app::operation_from_json);
  // One sample for each of the eight action alternatives, with SetDiffLayout sampled twice, once
  // with an empty layout.
  expect_round_trips<GitClientAction>({act::SetDiffLayout{"split"}, act::SetDiffLayout{""}, act::SetShowWhitespace{true},
                                       act::SetSyntaxHighlight{false}, act::SetWrapLines{true},
                                       act::SetIgnoreWhitespace{true}, act::SetCompactHistory{true},
                                       act::SetHistoryCurrentBranch{true}},
                                      app::action_from_json);
}

TEST(VocabularyJson, OnlyTheExactTextSplitSelectsSideBySide) {
  // Only this exact text selects the side-by-side layout.
  EXPECT_TRUE(app::is_split_layout("split"));
  // Covers a case change, a trailing space, the empty text and a synonym, none of which select
  // side-by-side.
  for (const char* other : {"unified", "Split", "split ", "", "side-by-side"})
    EXPECT_FALSE(app::is_split_layout(other)) << other;
}

}  // namespace
