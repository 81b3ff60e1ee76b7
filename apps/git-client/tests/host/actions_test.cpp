// The action layer of the host: arguments, resources, the registry with its
// decoders, the executor over a real persisted document, readable names, and
// the invocation path that routes a typed action to the application or to the
// registry.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/actions.hpp"
#include "host/bound_dispatch.hpp"
#include "host/invoke.hpp"
#include "host/persist.hpp"
#include "host/state.hpp"
#include "support/sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using namespace host::actions;
using host::persist::Document;

// A typed action that stores one text in the document's "notes" map.
struct NoteAction {
  std::string key;
  std::string text;
  std::string debug_text() const { return "Note " + key; }
  // Writes into the map "notes" under the action's key, so the tests read results back with
  // get("notes", key).
  util::Result<void> apply(Document& document) const { return document.put("notes", key, text); }
  // Always false, which the registry test checks through the decoded value.
  bool undoable() const { return false; }
};

// The parse runs without exceptions, so text that is not JSON gives a discarded value that fails
// is_object; a missing or non-text "key" fails with the message the registry test expects, while a
// missing "text" becomes empty. For example {"key":"k"} decodes to key "k" and text "".
util::Result<NoteAction> decode_note(std::string_view payload) {
  const auto json = nlohmann::json::parse(payload, nullptr, false);
  if (!json.is_object() || !json.contains("key") || !json["key"].is_string()) return util::fail("missing field `key`");
  return NoteAction{json["key"].get<std::string>(), json.value("text", std::string())};
}

// Sets only id, label, operation type and kind; an empty operation type declares no type, and
// enforce_operation_type then accepts any encoded type.
ActionSpec named(std::string id, std::string label, std::string operation_type = {},
                 OperationKind kind = OperationKind::Mutation) {
  ActionSpec spec;
  spec.id = std::move(id);
  spec.label = std::move(label);
  spec.operation_type = std::move(operation_type);
  spec.kind = kind;
  return spec;
}

// Registers NoteAction under "test.note" with decode_note; a refused registration is recorded as a
// test failure, not thrown.
ActionRegistry registry_with_notes() {
  ActionRegistry registry;
  EXPECT_TRUE(registry.register_typed_action<NoteAction>("test.note", decode_note));
  return registry;
}

// Collects log lines for the life of the guard.
struct CapturedLog {
  std::vector<std::string> lines;
  host::bound_dispatch::LogSink previous;
  // Installs a sink that appends each line and keeps the sink set_log_sink hands back, so the
  // destructor can restore it; the lambda captures this, so the guard must outlive every log call
  // made while it is installed.
  CapturedLog() {
    previous = host::bound_dispatch::set_log_sink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~CapturedLog() { host::bound_dispatch::set_log_sink(std::move(previous)); }
};

// Per these cases, only the last non-empty dotted segment is kept, "-" and "_" become spaces, a
// word break is made before a capital that follows a lowercase letter or digit and before the last
// capital of a run followed by lowercase, the first letter is raised and other letters keep their
// case, and leading or trailing separators vanish.
TEST(HumanizeIdentifier, ReadableNamesFromIdentifiers) {
  const std::pair<const char*, const char*> cases[] = {
      {"org.example.GitClient", "Git Client"},
      {"stage-all", "Stage all"},
      {"create_branch", "Create branch"},
      {"git_client.operation", "Operation"},
      {"HTTPServer", "HTTP Server"},
      {"v2Api", "V2 Api"},
      {"Git", "Git"},
      {"trailing.", "Trailing"},
      {"--x--", "X"},
      {"", ""},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(humanize_identifier(id), name) << id;
}

// text() gives an empty optional for an absent key, the string for a string, and an error for any
// other JSON type; from_json itself fails when the input is not an object.
TEST(ActionArgs, TextArgumentsMissingPresentOrMistyped) {
  auto args = ActionArgs::from_json({{"value", "hello"}, {"count", 3}});
  ASSERT_TRUE(args);
  EXPECT_EQ(args->text("value").value(), std::optional<std::string>("hello"));
  EXPECT_EQ(args->text("absent").value(), std::optional<std::string>());
  // A number where text is expected is an error, not an empty text.
  ASSERT_FALSE(args->text("count"));
  EXPECT_EQ(args->text("count").error().code, kInvalidArguments);

  auto not_object = ActionArgs::from_json(nlohmann::json::array({"value"}));
  ASSERT_FALSE(not_object);
  EXPECT_EQ(not_object.error().code, "vesk.invalid_arguments");
}

TEST(Resource, TreeLookupAndIdentifiers) {
  // Parts are joined with ":" unescaped, so a part that already holds ":" stays as it is; with no
  // parts the id is the type alone.
  EXPECT_EQ(resource_id("git_client.diff", {"staged", "a:b.txt"}), "git_client.diff:staged:a:b.txt");
  EXPECT_EQ(resource_id("t", {}), "t");
  std::vector<Resource> roots;
  roots.push_back(Resource{"t.repo", "t.repo:/r", "Repository", {}, {}}
                      .with_action(named("a", "A"))
                      .with_child(Resource{"t.list", "t.list", "List", {}, {}}.with_child(
                          Resource{"t.item", "t.item:1", "One", {}, {}}.with_action(named("b", "B")))));
  roots.push_back(Resource{"t.other", "t.other", "Other", {}, {}});
  // find_resource searches nested children by id, not by type, so "t.item" finds nothing; action()
  // looks only at that resource's own actions, never its parent's.
  ASSERT_NE(find_resource(roots, "t.item:1"), nullptr);
  EXPECT_EQ(find_resource(roots, "t.item:1")->action("b")->label, "B");
  EXPECT_EQ(find_resource(roots, "t.item:1")->action("a"), nullptr);
  EXPECT_EQ(find_resource(roots, "t.other")->label, "Other");
  EXPECT_EQ(find_resource(roots, "t.item"), nullptr);
}

// Compares the encoded action's type with the spec's operation_type and fails with
// kOperationTypeMismatch when they differ.
TEST(EnforceOperationType, EncodedTypeMustMatchTheDeclaration) {
  const ActionSpec spec = named("commit", "Commit", "x.operation");
  EXPECT_TRUE(enforce_operation_type({"x.operation", "{}"}, spec));
  auto wrong = enforce_operation_type({"x.action", "{}"}, spec);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code, kOperationTypeMismatch);
  // No declaration admits any type.
  EXPECT_TRUE(enforce_operation_type({"x.action", "{}"}, named("any", "Any")));
}

// enriched_by keeps every field already set and takes only the empty ones from the other context;
// the titles come from the source id and the action id, so "org.example.GitClient" gives "Git
// Client", not the "Git" stored beside it.
TEST(ActionContext, EnrichedByFillsOnlyWhatIsMissing) {
  const ActionContext mine{"org.example.GitClient", "Git", {}, {}, {}};
  const ActionContext more{"org.other.Host", "Other", "r:1", "stage-all", "note"};
  const ActionContext both = mine.enriched_by(more);
  EXPECT_EQ(both, (ActionContext{"org.example.GitClient", "Git", "r:1", "stage-all", "note"}));
  EXPECT_EQ(both.source_title(), "Git Client");
  EXPECT_EQ(both.action_title(), "Stage all");
}

// A second decoder for a taken type is refused with kAlreadyRegistered; decode still uses
// decode_note, whose failure text comes through under the invalid-arguments code, and an
// unregistered type fails with kUnknownActionType.
TEST(ActionRegistry, RegistersDecodesAndRefusesDuplicates) {
  ActionRegistry registry = registry_with_notes();
  EXPECT_TRUE(registry.is_registered("test.note"));
  EXPECT_FALSE(registry.is_registered("test.other"));

  // This decoder fails on every payload, so the successful decode below shows the first
  // registration stayed.
  auto again = registry.register_decoder("test.note", [](std::string_view) {
    return ActionResult<std::unique_ptr<TypedActionValue>>(action_error(kInvalidArguments, "second"));
  });
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, kAlreadyRegistered);

  // The first registration is the one that stays.
  auto decoded = registry.decode({"test.note", R"({"key":"k"})"});
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ((*decoded)->debug_text(), "Note k");
  EXPECT_FALSE((*decoded)->undoable());

  auto bad = registry.decode({"test.note", "{}"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), (ActionError{"vesk.invalid_arguments", "missing field `key`"}));

  auto unknown = registry.decode({"test.other", "{}"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, kUnknownActionType);
}

// dispatch_by decodes the payload and applies it to the document, which saves to its file, so a
// fresh open_file of the same path sees both notes; without a context the result carries an empty
// one.
TEST(Executor, AppliesToThePersistedDocument) {
  const fs::path file = testsupport::make_temp_dir("exec") / "state.json";
  auto document = Document::open_file(file);
  ASSERT_TRUE(document);
  const ActionRegistry registry = registry_with_notes();

  auto plain = executor::dispatch_by(registry, *document, {"test.note", R"({"key":"a","text":"one"})"});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->debug_text, "Note a");
  EXPECT_FALSE(plain->context);

  const ActionContext context{"org.example.App", "App", {}, {}, {}};
  auto with = executor::dispatch_by_with_context(registry, *document, {"test.note", R"({"key":"b","text":"two"})"},
                                                 context);
  ASSERT_TRUE(with) << with.error();
  EXPECT_EQ(with->context, context);

  // What was applied is on disk.
  auto reread = Document::open_file(file);
  ASSERT_TRUE(reread);
  EXPECT_EQ(*reread->get("notes", "a"), "one");
  EXPECT_EQ(*reread->get("notes", "b"), "two");

  // Text that is not JSON fails in decoding with kInvalidArguments before anything is applied.
  auto undecodable = executor::dispatch_by(registry, *document, {"test.note", "not json"});
  ASSERT_FALSE(undecodable);
  EXPECT_EQ(undecodable.error().code, kInvalidArguments);
}

TEST(Executor, ADocumentThatCannotBeSavedFailsTheDispatch) {
  // A non-empty directory where the document's file should go: the rename
  // that saves it fails, whoever runs the test.
  const fs::path dir = testsupport::make_temp_dir("exec-fail");
  // The file's place is still free when the document opens; the blocking directory is made
  // afterwards, so only the save inside the dispatch fails, reported as kApplyFailed with a
  // message that names the path.
  auto document = Document::open_file(dir / "blocker");
  ASSERT_TRUE(document);
  fs::create_directories(dir / "blocker");
  std::ofstream(dir / "blocker" / "x") << "x";
  auto failed = executor::dispatch_by(registry_with_notes(), *document, {"test.note", R"({"key":"a"})"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, kApplyFailed);
  EXPECT_NE(failed.error().message.find("blocker"), std::string::npos) << failed.error().message;
}

// typed_action_before journals the action before it runs and returns what report_typed_action
// marks as succeeded or failed; a null context is journaled as none, and only failures reach the
// log sink, as "typed action TYPE failed (CODE): MESSAGE". The journal is shared by all tests, so
// only its last two entries are checked.
TEST(BoundDispatch, JournalsEachDispatchAndLogsFailures) {
  CapturedLog log;
  const ActionContext context{"org.example.App", "App", {}, {}, {}};
  const TypedAction ok_action{"test.note", R"({"key":"a"})"};
  const auto first = host::bound_dispatch::typed_action_before(ok_action, &context);
  host::bound_dispatch::report_typed_action(first, executor::Dispatched{"test.note", "Note a", context});
  const auto second = host::bound_dispatch::typed_action_before({"test.none", "{}"}, nullptr);
  host::bound_dispatch::report_typed_action(second, ActionError{"vesk.unknown_action_type", "no action type"});

  const auto& journal = host::bound_dispatch::journal();
  ASSERT_GE(journal.size(), 2u);
  const auto& a = journal[journal.size() - 2];
  const auto& b = journal.back();
  EXPECT_EQ(a.action, ok_action);
  EXPECT_EQ(a.context, context);
  EXPECT_EQ(a.state, host::bound_dispatch::JournalEntry::State::Succeeded);
  EXPECT_EQ(b.state, host::bound_dispatch::JournalEntry::State::Failed);
  EXPECT_FALSE(b.context);
  EXPECT_EQ(log.lines, std::vector<std::string>{"typed action test.none failed (vesk.unknown_action_type): no action type"});

  // The journal stays bounded however much is dispatched.
  for (int i = 0; i < 100; ++i) (void)host::bound_dispatch::typed_action_before(ok_action, nullptr);
  EXPECT_EQ(host::bound_dispatch::journal().size(), host::bound_dispatch::kJournalSize);
}

// An application that offers one resource with actions of both kinds of
// type, and records what reaches its typed operation handling.
class OperationsApp final : public host::app::Application {
public:
  // One recorded call to handle_typed_operation; type and payload are copied into strings so they
  // can be checked after the call.
  struct Call {
    OperationKind kind;
    std::string type;
    std::string payload;
    std::optional<InvocationId> invocation;
  };
  std::vector<Call> calls;
  // Returned by every handled call; tests change it to make the application finish, stay open,
  // fail or decline.
  OperationOutcome answer = OperationOutcome::done();

  void paint(host::ui::Scene&, host::ui::TextRenderer&, host::ui::Size, const host::ui::Theme&) override {}

  // "go" and "look" share the operation type the application claims but differ in kind; "note"
  // encodes a "test.note" action for the registry; "liar" declares "test.operation" yet encodes
  // "test.note", to trip the type check.
  std::vector<Resource> resources() override {
    auto op = [](std::string id, OperationKind kind) {
      ActionSpec spec = named(id, id, "test.operation", kind);
      // Encodes the "value" argument as the payload "id:value", so an absent value gives "id:"; a
      // mistyped value returns the argument error unchanged.
      spec.encode = [id](const ActionArgs& args) -> ActionResult<TypedAction> {
        auto value = args.text("value");
        if (!value) return std::unexpected(value.error());
        return TypedAction{"test.operation", id + ":" + value->value_or("")};
      };
      return spec;
    };
    Resource root{"test.root", "test.root:1", "Root", {}, {}};
    ActionSpec note = named("note", "Note", "test.note");
    note.encode = [](const ActionArgs& args) -> ActionResult<TypedAction> {
      // The payload is {"key": value, "text": "t"}, so invoking with value "k" stores "t" under
      // notes/k.
      return TypedAction{"test.note", nlohmann::json{{"key", args.text("value")->value_or("")}, {"text", "t"}}.dump()};
    };
    ActionSpec liar = named("liar", "Liar", "test.operation");
    liar.encode = [](const ActionArgs&) -> ActionResult<TypedAction> { return TypedAction{"test.note", "{}"}; };
    return {std::move(root)
                .with_action(op("go", OperationKind::Mutation))
                .with_action(op("look", OperationKind::Navigation))
                .with_action(std::move(note))
                .with_action(std::move(liar))};
  }
  // Only "test.operation" is claimed, so invoke hands actions of that type to
  // handle_typed_operation and sends others to the registry.
  std::vector<std::string> handled_operation_types() const override { return {"test.operation"}; }
  OperationOutcome handle_typed_operation(OperationKind kind, std::string_view type, std::string_view payload,
                                          const std::optional<InvocationId>& invocation) override {
    calls.push_back({kind, std::string(type), std::string(payload), invocation});
    return answer;
  }
};

TEST(Invoke, RoutesTypedActionsToTheApplicationOrTheRegistry) {
  CapturedLog log;
  OperationsApp application;
  host::state::State state;
  ASSERT_TRUE(state.action_registry_mut().register_typed_action<NoteAction>("test.note", decode_note));
  Document document;

  // Resource id, action id, arguments and an optional invocation id; none is given, so the call
  // below receives none.
  Invocation go{"test.root:1", "go", {}, std::nullopt, {}};
  go.args.set("value", "x");
  auto done = invoke(application, state.action_registry_mut(), document, go);
  ASSERT_TRUE(done) << done.error();
  EXPECT_FALSE(done->open);
  ASSERT_EQ(application.calls.size(), 1u);
  EXPECT_EQ(application.calls[0].kind, OperationKind::Mutation);
  EXPECT_EQ(application.calls[0].payload, "go:x");
  EXPECT_FALSE(application.calls[0].invocation);

  // The kind comes from the action's ActionSpec; the invocation id is
  // passed on for a lifecycle-aware dispatch, which may stay open.
  const InvocationId id{1, 2, 3};
  application.answer = OperationOutcome::started();
  auto open = invoke(application, state.action_registry_mut(), document,
                     Invocation{"test.root:1", "look", {}, id, {}});
  ASSERT_TRUE(open) << open.error();
  EXPECT_TRUE(open->open);
  EXPECT_EQ(application.calls[1].kind, OperationKind::Navigation);
  EXPECT_EQ(application.calls[1].payload, "look:");
  EXPECT_EQ(application.calls[1].invocation, id);

  // Other types go through the registry to the document.
  Invocation note{"test.root:1", "note", {}, std::nullopt, {}};
  note.args.set("value", "k");
  // The note reaches NoteAction through the registry and writes into the in-memory document; no
  // application call is added and a success is not logged.
  ASSERT_TRUE(invoke(application, state.action_registry_mut(), document, note));
  EXPECT_EQ(*document.get("notes", "k"), "t");
  EXPECT_EQ(application.calls.size(), 2u);
  EXPECT_TRUE(log.lines.empty());
}

// Each case stops at a different stage: resource lookup, action lookup, argument type, the
// declared type check, and finally the decode, which fails because nothing is registered. None of
// them reaches the application.
TEST(Invoke, FailuresCarryTheirCodes) {
  CapturedLog log;
  OperationsApp application;
  ActionRegistry registry;  // nothing registered
  Document document;
  struct Case {
    Invocation request;
    std::string code;
    std::string message;
  };
  Invocation mistyped{"test.root:1", "go", {}, std::nullopt, {}};
  // A number where the encoder expects text.
  mistyped.args.set("value", 5);
  const Case cases[] = {
      {{"test.root:2", "go", {}, std::nullopt, {}}, "vesk.unknown_resource", "no resource \"test.root:2\""},
      {{"test.root:1", "fly", {}, std::nullopt, {}}, "vesk.unknown_action",
       "resource \"test.root:1\" has no action \"fly\""},
      {mistyped, "vesk.invalid_arguments", "argument \"value\" must be text, not a number"},
      {{"test.root:1", "liar", {}, std::nullopt, {}}, "vesk.operation_type_mismatch",
       "action \"liar\" produced \"test.note\" but declares \"test.operation\""},
      {{"test.root:1", "note", {}, std::nullopt, {}}, "vesk.unknown_action_type", "no action type \"test.note\""},
  };
  for (const auto& c : cases) {
    auto got = invoke(application, registry, document, c.request);
    ASSERT_FALSE(got) << c.request.action_id;
    EXPECT_EQ(got.error(), (ActionError{c.code, c.message}));
  }
  EXPECT_TRUE(application.calls.empty());

  // An application failure comes back as vesk.operation_failed carrying the application's own
  // message.
  application.answer = OperationOutcome::failed("no such file");
  auto refused = invoke(application, registry, document, {"test.root:1", "go", {}, std::nullopt, {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (ActionError{"vesk.operation_failed", "no such file"}));
  // Failures after encoding are logged; those before reach only the caller.
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "typed action test.note failed (vesk.unknown_action_type): no action type \"test.note\"",
                           "typed action test.operation failed (vesk.operation_failed): no such file"}));
}

// not_handled makes invoke fall through to the registry, which has no "test.operation" decoder, so
// the call fails with kUnknownActionType although the application was asked once.
TEST(Invoke, AnOperationTheApplicationDeclinesFallsToTheRegistry) {
  OperationsApp application;
  application.answer = OperationOutcome::not_handled();
  ActionRegistry registry;
  Document document;
  CapturedLog log;
  auto got = invoke(application, registry, document, {"test.root:1", "go", {}, std::nullopt, {}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, kUnknownActionType);
  EXPECT_EQ(application.calls.size(), 1u);
}

}  // namespace
