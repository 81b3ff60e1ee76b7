/*
 * Encodes, decodes and prints the two action vocabularies from one compile-time description per
 * alternative: each Spec gives the variant's JSON name and its fields as member pointers in
 * declaration order, and every routine here walks those lists with folds over a tuple. Encoding
 * visits the variant and builds the externally tagged form. Decoding first reads the text through
 * nlohmann's event interface into a shallow Node tree that keeps every duplicate key, then finds
 * the alternative by name, then fills its fields from an object or an array. The public functions
 * at the end only instantiate these templates for GitClientAction and GitClientOperation, and no
 * state is kept between calls.
 */
#include "actions/actions.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "util/utf8.hpp"

namespace app {
namespace {

// ---------------------------------------------------------------------------
// Field descriptions. Each alternative lists its JSON name and its fields in
// declaration order; encoding, decoding and printing are written once over
// these lists.

template <class Struct, class Member>
struct Field {
  // The member's JSON name, also used in error messages and the debug form.
  std::string_view key;
  Member Struct::*member;
};
// Deduction guide so that Field{"path", &S::path} takes its Struct and Member types from the
// member pointer and the lists below need no template arguments.
template <class Struct, class Member>
Field(std::string_view, Member Struct::*) -> Field<Struct, Member>;

// Left undefined on purpose: an alternative without an entry below fails to compile wherever it is
// encoded, decoded, printed or named.
template <class T>
struct Spec;

// The name is the stringised type, so the JSON name always equals the C++ type name; the empty
// tuple makes field_count zero, which selects the bare string form.
#define GC_UNIT_VARIANT(ns, type)                      \
  template <>                                          \
  struct Spec<ns::type> {                              \
    static constexpr std::string_view name = #type;    \
    static constexpr auto fields = std::tuple<>{};     \
  }
// The fields tuple mixes Field types of different member types; the alias S lets each entry write
// &S::member.
#define GC_VARIANT(ns, type, ...)                      \
  template <>                                          \
  struct Spec<ns::type> {                              \
    using S = ns::type;                                \
    static constexpr std::string_view name = #type;    \
    static constexpr auto fields = std::tuple{__VA_ARGS__}; \
  }

// The key order in each entry is the order of encoded members, of the array form's items and of
// the debug text.
GC_VARIANT(action, SetDiffLayout, Field{"layout", &S::layout});
GC_VARIANT(action, SetShowWhitespace, Field{"on", &S::on});
GC_VARIANT(action, SetSyntaxHighlight, Field{"on", &S::on});
GC_VARIANT(action, SetWrapLines, Field{"on", &S::on});
GC_VARIANT(action, SetIgnoreWhitespace, Field{"on", &S::on});
GC_VARIANT(action, SetCompactHistory, Field{"on", &S::on});
GC_VARIANT(action, SetHistoryCurrentBranch, Field{"on", &S::on});

GC_UNIT_VARIANT(operation, ShowChanges);
GC_UNIT_VARIANT(operation, ShowHistory);
GC_UNIT_VARIANT(operation, ShowBranches);
// Two fields, so the array form is ["staged","a.txt"] and error messages read "struct variant
// GitClientOperation::OpenChange with 2 elements".
GC_VARIANT(operation, OpenChange, Field{"area", &S::area}, Field{"path", &S::path});
GC_VARIANT(operation, OpenCommit, Field{"id", &S::id});
GC_UNIT_VARIANT(operation, StageAll);
GC_UNIT_VARIANT(operation, UnstageAll);
GC_VARIANT(operation, StageFile, Field{"path", &S::path});
GC_VARIANT(operation, UnstageFile, Field{"path", &S::path});
GC_VARIANT(operation, DiscardFile, Field{"path", &S::path});
GC_VARIANT(operation, Commit, Field{"message", &S::message});
GC_VARIANT(operation, CreateBranch, Field{"name", &S::name});
GC_VARIANT(operation, CheckoutBranch, Field{"name", &S::name});
GC_VARIANT(operation, DeleteBranch, Field{"name", &S::name});
GC_VARIANT(operation, SaveStash, Field{"message", &S::message});
GC_VARIANT(operation, ApplyStash, Field{"index", &S::index});
GC_VARIANT(operation, Fetch, Field{"remote", &S::remote});
GC_VARIANT(operation, Pull, Field{"remote", &S::remote});
GC_VARIANT(operation, Push, Field{"remote", &S::remote});
GC_VARIANT(operation, PushAndTrack, Field{"remote", &S::remote});
GC_VARIANT(operation, PopStash, Field{"index", &S::index});
GC_VARIANT(operation, DropStash, Field{"index", &S::index});
GC_UNIT_VARIANT(operation, UndoDiscard);
GC_VARIANT(operation, RestoreDiscarded, Field{"id", &S::id});
GC_UNIT_VARIANT(operation, UndoCommit);
GC_VARIANT(operation, AmendCommit, Field{"message", &S::message});
// The array form of these three must hold exactly four items, in the order path, hunk, first, end.
GC_VARIANT(operation, StageLines, Field{"path", &S::path}, Field{"hunk", &S::hunk}, Field{"first", &S::first},
           Field{"end", &S::end});
GC_VARIANT(operation, UnstageLines, Field{"path", &S::path}, Field{"hunk", &S::hunk}, Field{"first", &S::first},
           Field{"end", &S::end});
GC_VARIANT(operation, DiscardLines, Field{"path", &S::path}, Field{"hunk", &S::hunk}, Field{"first", &S::first},
           Field{"end", &S::end});
GC_VARIANT(operation, OpenCommitFile, Field{"id", &S::id}, Field{"path", &S::path});
GC_UNIT_VARIANT(operation, LoadMoreHistory);
GC_VARIANT(operation, FilterHistory, Field{"text", &S::text});
GC_VARIANT(operation, SaveStashIncludingUntracked, Field{"message", &S::message});
GC_VARIANT(operation, OpenStash, Field{"index", &S::index});
GC_VARIANT(operation, OpenStashFile, Field{"index", &S::index}, Field{"path", &S::path});
GC_VARIANT(operation, CheckoutCommit, Field{"id", &S::id});
GC_VARIANT(operation, CreateBranchAt, Field{"name", &S::name}, Field{"id", &S::id});
GC_VARIANT(operation, CreateTag, Field{"name", &S::name}, Field{"id", &S::id}, Field{"message", &S::message});
GC_VARIANT(operation, DeleteTag, Field{"name", &S::name});
GC_VARIANT(operation, PushTag, Field{"remote", &S::remote}, Field{"name", &S::name});
GC_VARIANT(operation, RevertCommit, Field{"id", &S::id});
GC_VARIANT(operation, CherryPickCommit, Field{"id", &S::id});
GC_VARIANT(operation, MergeBranch, Field{"name", &S::name});
GC_VARIANT(operation, RenameBranch, Field{"name", &S::name}, Field{"new_name", &S::new_name});
GC_VARIANT(operation, SetUpstream, Field{"name", &S::name}, Field{"upstream", &S::upstream});
GC_VARIANT(operation, PushBranchAndTrack, Field{"remote", &S::remote}, Field{"name", &S::name});
GC_VARIANT(operation, CopyCommitId, Field{"id", &S::id});

#undef GC_UNIT_VARIANT
#undef GC_VARIANT

// Supplies the enum name used in error messages.
template <class V>
struct Vocabulary;
template <>
struct Vocabulary<GitClientAction> {
  static constexpr std::string_view name = "GitClientAction";
};
template <>
struct Vocabulary<GitClientOperation> {
  static constexpr std::string_view name = "GitClientOperation";
};

template <class T>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(Spec<T>::fields)>>;

template <class T, class F>
void for_each_field(F&& f) {
  // std::apply unpacks the tuple and the comma fold calls f on each field from left to right; the
  // decoders count an index alongside these calls, so that order matters.
  std::apply([&](const auto&... field) { (f(field), ...); }, Spec<T>::fields);
}

template <class V, std::size_t... I>
constexpr auto names_of(std::index_sequence<I...>) {
  // Built in variant order, so names[i] belongs to alternative i; decode_named relies on this when
  // it hands i to decode_by_index.
  return std::array<std::string_view, sizeof...(I)>{Spec<std::variant_alternative_t<I, V>>::name...};
}
template <class V>
constexpr auto kNames = names_of<V>(std::make_index_sequence<std::variant_size_v<V>>{});

// "struct variant GitClientOperation::OpenChange with 2 elements"
template <class V, class T>
std::string struct_variant_shape() {
  // For OpenChange n is 2 and the text ends "with 2 elements"; for CopyCommitId n is 1 and it ends
  // "with 1 element".
  constexpr auto n = field_count<T>;
  return fmt::format("struct variant {}::{} with {} element{}", Vocabulary<V>::name, Spec<T>::name, n,
                     n == 1 ? "" : "s");
}

// ---------------------------------------------------------------------------
// Encoding.

template <class Json, class V>
util::Result<Json> encode(const V& value) {
  return std::visit(
      [](const auto& alternative) -> util::Result<Json> {
        using T = std::remove_cvref_t<decltype(alternative)>;
        // A variant without fields encodes as the bare string of its name, for example
        // "ShowChanges".
        if constexpr (field_count<T> == 0) {
          return Json(Spec<T>::name);
        } else {
          Json fields = Json::object();
          std::optional<std::string_view> bad_field;
          for_each_field<T>([&](const auto& field) {
            const auto& member = alternative.*(field.member);
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, std::string>) {
              // Only text members can be invalid; the first bad key is kept and later ones are
              // ignored, so the message names just one field, while the loop still runs to the
              // end.
              if (!util::is_valid_utf8(member) && !bad_field) bad_field = field.key;
            }
            // Booleans, unsigned integers and texts all convert through nlohmann's value
            // constructors.
            fields[std::string(field.key)] = member;
          });
          if (bad_field)
            return util::fail(fmt::format("cannot encode {}::{}: field `{}` is not valid UTF-8", Vocabulary<V>::name,
                                          Spec<T>::name, *bad_field));
          Json outer = Json::object();
          // Wraps the fields under the variant's name, giving {"StageFile":{"path":"a.txt"}}.
          outer[std::string(Spec<T>::name)] = std::move(fields);
          return outer;
        }
      },
      value);
}

template <class V>
util::Result<std::string> encode_text(const V& value) {
  // ordered_json keeps the fields in declaration order, as the text form wants.
  auto json = GC_TRY(encode<nlohmann::ordered_json>(value));
  // dump() without an indent writes no white space between tokens.
  return json.dump();
}

// ---------------------------------------------------------------------------
// Reading. nlohmann's DOM parser keeps only the last of duplicate keys, so the
// text is read through its event interface into a small tree that keeps every
// member. Only the three levels that the vocabularies use are kept (the
// variant object, its field object or array, the field values); deeper
// containers are recorded by their type alone, so hostile nesting inside a
// skipped member costs neither memory nor stack.

struct Member;

// One structure for every JSON type; only the members that match `type` carry meaning. Integer
// nodes only ever hold negative values, because number_integer forwards the others as Unsigned.
struct Node {
  enum class Type { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_value = 0;
  // A float keeps its source text so that read_field can tell an out-of-range integer from a real
  // fraction.
  std::string text;  // a string's value, or a number's source text
  std::vector<Node> items;
  std::vector<Member> members;
};

struct Member {
  std::string key;
  Node value;
};

Node node_of(Node::Type type) {
  Node node;
  node.type = type;
  return node;
}

// open_ holds at most two containers: the root object and the variant's field object or array. For
// {"A":{"b":[1,2]}} the inner array is stored as an empty Array node and its items are skipped.
constexpr std::size_t kKeptDepth = 2;  // containers at this depth or less keep their children

// "line 2, column 6" for the byte at 1-based `position` of `text`.
std::string location(std::string_view text, std::size_t position) {
  const auto end = std::min(position == 0 ? 0 : position - 1, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format("line {}, column {}", line, end - line_start + 1);
}

// Event handler for nlohmann::json::sax_parse: each callback returns true to go on, and only
// parse_error returns false to stop the parse.
class TreeBuilder {
public:
  using json = nlohmann::json;

  explicit TreeBuilder(std::string_view input) : input_(input) {}

  bool null() { return scalar(Node{}); }
  bool boolean(bool value) {
    Node n = node_of(Node::Type::Boolean);
    n.boolean = value;
    return scalar(std::move(n));
  }
  bool number_integer(json::number_integer_t value) {
    // Non-negative numbers arrive as number_unsigned, except "-0".
    if (value >= 0) return number_unsigned(static_cast<json::number_unsigned_t>(value));
    Node n = node_of(Node::Type::Integer);
    n.integer = value;
    return scalar(std::move(n));
  }
  bool number_unsigned(json::number_unsigned_t value) {
    Node n = node_of(Node::Type::Unsigned);
    n.unsigned_value = value;
    return scalar(std::move(n));
  }
  bool number_float(json::number_float_t, const std::string& source) {
    Node n = node_of(Node::Type::Float);
    n.text = source;
    return scalar(std::move(n));
  }
  bool string(std::string& value) {
    Node n = node_of(Node::Type::String);
    n.text = std::move(value);
    return scalar(std::move(n));
  }
  // Never called for JSON text; returning true keeps the handler complete.
  bool binary(json::binary_t&) { return true; }  // JSON text has no binary values

  bool start_object(std::size_t) { return open(Node::Type::Object); }
  bool start_array(std::size_t) { return open(Node::Type::Array); }
  bool key(std::string& key) {
    // While skipping, keys belong to members that are not stored; otherwise the key waits until
    // place moves it into the next member.
    if (skipping_ == 0) key_ = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    // root_done_ is set once the top-level value closed, so an error after that can only be extra
    // text, which strict parsing reports here.
    if (root_done_) {
      error_ = "trailing characters after the JSON value at " + location(input_, position);
    } else {
      // nlohmann's text starts with "[json.exception.parse_error.101] "; the
      // part after it is the useful one. It may quote invalid input bytes.
      std::string_view what = ex.what();
      // Only a message that starts with nlohmann's bracketed tag is shortened; any other text is
      // kept whole.
      if (const auto at = what.find("] "); what.starts_with("[json.exception.") && at != std::string_view::npos)
        what.remove_prefix(at + 2);
      error_ = "invalid JSON: " + util::lossy_utf8(what);
    }
    return false;
  }

  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] const Node& root() const { return root_; }

private:
  // Puts a value into the innermost kept container, or makes it the root.
  Node* place(Node node) {
    // Inside a skipped container nothing is stored and null is returned; open never pushes that
    // null because it returns before calling place while skipping.
    if (skipping_ > 0) return nullptr;
    if (open_.empty()) {
      root_ = std::move(node);
      return &root_;
    }
    Node& parent = *open_.back();
    if (parent.type == Node::Type::Array) {
      parent.items.push_back(std::move(node));
      return &parent.items.back();
    }
    // The parent is an object here, so the value takes the key saved by the last key callback.
    parent.members.push_back(Member{std::move(key_), std::move(node)});
    return &parent.members.back().value;
  }

  bool scalar(Node node) {
    place(std::move(node));
    // A scalar with no open container is the whole document, such as the bare string form.
    if (open_.empty() && skipping_ == 0) root_done_ = true;
    return true;
  }

  bool open(Node::Type type) {
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    // The new container is stored in its parent before the depth check, so even a skipped
    // container leaves a node recording its type.
    Node* node = place(node_of(type));
    if (open_.size() < kKeptDepth) {
      open_.push_back(node);
    } else {
      // Its own close later brings skipping_ back to 0 without popping open_.
      skipping_ = 1;
    }
    return true;
  }

  bool close() {
    if (skipping_ > 0) {
      --skipping_;
    } else {
      // Balanced events guarantee a kept container is open here when nothing is being skipped.
      open_.pop_back();
    }
    if (open_.empty() && skipping_ == 0) root_done_ = true;
    return true;
  }

  std::string_view input_;
  Node root_;
  // Pointers stay valid: only the innermost open container ever grows.
  std::vector<Node*> open_;
  // Counts nesting from the first skipped container: 1 inside it, 2 inside one of its children,
  // and so on.
  std::size_t skipping_ = 0;  // depth inside a container whose children are not kept
  std::string key_;
  bool root_done_ = false;
  std::string error_;
};

util::Result<Node> read_json(std::string_view text) {
  TreeBuilder builder(text);
  bool ok = false;
  try {
    // Strict parsing treats anything but white space after the value as an error, which reaches
    // parse_error after root_done_ was set.
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                   /*strict=*/true);
  } catch (const nlohmann::json::exception& ex) {
    // An nlohmann exception thrown during the parse becomes a failure with the same prefix.
    return util::fail("invalid JSON: " + util::lossy_utf8(ex.what()));
  }
  // A false result without a recorded message still fails, with the generic text.
  if (!ok) return util::fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return builder.root();
}

// ---------------------------------------------------------------------------
// Decoding the tree.

// A short description of a JSON value for error messages.
std::string describe(const Node& node) {
  // Feeds the "invalid type" and "invalid value" messages.
  switch (node.type) {
    case Node::Type::Null: return "null";
    case Node::Type::Boolean: return node.boolean ? "boolean true" : "boolean false";
    case Node::Type::Integer: return fmt::format("integer {}", node.integer);
    case Node::Type::Unsigned: return fmt::format("integer {}", node.unsigned_value);
    case Node::Type::Float: return "floating point " + node.text;
    case Node::Type::String: {
      // Long texts are cut at a character boundary; the message only has to
      // show which value was meant.
      constexpr std::size_t kShown = 60;
      std::string_view shown = node.text;
      bool cut = false;
      if (shown.size() > kShown) {
        std::size_t end = kShown;
        while (end > 0 && (static_cast<unsigned char>(shown[end]) & 0xC0) == 0x80) --end;
        shown = shown.substr(0, end);
        cut = true;
      }
      // dump() adds the quotes and escapes control characters and quotes in the shown part.
      return "string " + nlohmann::json(std::string(shown)).dump() + (cut ? "…" : "");
    }
    case Node::Type::Array: return "array";
    case Node::Type::Object: return "object";
  }
  return "value";
}

template <class M>
util::Result<M> read_field(const Node& node, std::string_view key) {
  // Types must match exactly: a number for a text field or the string "true" for a boolean is
  // refused, never converted.
  if constexpr (std::is_same_v<M, std::string>) {
    if (node.type == Node::Type::String) return node.text;
    return util::fail(fmt::format("invalid type for field `{}`: {}, expected a string", key, describe(node)));
  } else if constexpr (std::is_same_v<M, bool>) {
    if (node.type == Node::Type::Boolean) return node.boolean;
    return util::fail(fmt::format("invalid type for field `{}`: {}, expected a boolean", key, describe(node)));
  } else {
    static_assert(std::is_same_v<M, std::uint64_t>);
    if (node.type == Node::Type::Unsigned) return node.unsigned_value;
    // Negative numbers give "invalid value" rather than "invalid type", since they are integers of
    // the wrong range.
    if (node.type == Node::Type::Integer)
      return util::fail(fmt::format("invalid value for field `{}`: {}, expected an unsigned 64-bit integer", key,
                                    describe(node)));
    // An integer too large for 64 bits reaches us as a floating-point number.
    if (node.type == Node::Type::Float && node.text.find_first_of(".eE") == std::string::npos)
      return util::fail(fmt::format("invalid value for field `{}`: integer {} is out of range, expected an unsigned "
                                    "64-bit integer",
                                    key, node.text));
    return util::fail(
        fmt::format("invalid type for field `{}`: {}, expected an unsigned 64-bit integer", key, describe(node)));
  }
}

template <class V, class T>
util::Result<V> decode_fields_from_object(const Node& object) {
  // Fields start from their defaults; each one is either set from its member or reported missing
  // below.
  T value{};
  std::array<bool, field_count<T>> seen{};
  // Members are taken in their text order; one whose key matches no field is skipped.
  for (const auto& member : object.members) {
    std::size_t index = 0;
    std::optional<util::Error> error;
    for_each_field<T>([&](const auto& field) {
      const std::size_t i = index++;
      if (error || member.key != field.key) return;
      // The tree keeps duplicate keys, so a second member with the same key is refused here
      // instead of overriding the first.
      if (seen[i]) {
        error = util::Error(fmt::format("duplicate field `{}`", field.key));
        return;
      }
      seen[i] = true;
      using M = std::remove_cvref_t<decltype(value.*(field.member))>;
      auto read = read_field<M>(member.value, field.key);
      if (!read) {
        error = std::move(read).error();
        return;
      }
      value.*(field.member) = std::move(*read);
    });
    // Decoding stops at the first member that fails, in text order.
    if (error) return util::fail(std::move(*error));
  }
  std::optional<std::string_view> missing;
  std::size_t index = 0;
  for_each_field<T>([&](const auto& field) {
    // When several fields are missing, only the first in declaration order is named.
    if (!seen[index++] && !missing) missing = field.key;
  });
  if (missing) return util::fail(fmt::format("missing field `{}`", *missing));
  return V(std::move(value));
}

template <class V, class T>
util::Result<V> decode_fields_from_array(const Node& array) {
  // The length must match exactly, which also keeps the indexing below within the items.
  if (array.items.size() != field_count<T>)
    return util::fail(
        fmt::format("invalid length {}, expected {}", array.items.size(), struct_variant_shape<V, T>()));
  T value{};
  std::size_t index = 0;
  std::optional<util::Error> error;
  for_each_field<T>([&](const auto& field) {
    // The index advances even after an error so that each field stays paired with its own item.
    const Node& item = array.items[index++];
    if (error) return;
    using M = std::remove_cvref_t<decltype(value.*(field.member))>;
    auto read = read_field<M>(item, field.key);
    if (!read) {
      error = std::move(read).error();
      return;
    }
    value.*(field.member) = std::move(*read);
  });
  if (error) return util::fail(std::move(*error));
  return V(std::move(value));
}

// `content` is the value under the variant's name, or null for the bare
// string form.
template <class V, class T>
util::Result<V> decode_alternative(const Node* content) {
  if constexpr (field_count<T> == 0) {
    // A unit variant accepts only the bare string; {"ShowChanges":null} fails with "invalid type:
    // null".
    if (content == nullptr) return V(T{});
    return util::fail(fmt::format("invalid type: {}, expected unit variant {}::{} (written as the string \"{}\")",
                                  describe(*content), Vocabulary<V>::name, Spec<T>::name, Spec<T>::name));
  } else {
    // A variant with fields written as a bare string such as "StageFile" fails here.
    if (content == nullptr)
      return util::fail(fmt::format("invalid type: unit variant, expected {}", struct_variant_shape<V, T>()));
    if (content->type == Node::Type::Object) return decode_fields_from_object<V, T>(*content);
    // The array form: field values in declaration order without their keys.
    if (content->type == Node::Type::Array) return decode_fields_from_array<V, T>(*content);
    return util::fail(fmt::format("invalid type: {}, expected {}", describe(*content), struct_variant_shape<V, T>()));
  }
}

template <class V, std::size_t... I>
util::Result<V> decode_by_index(std::size_t index, const Node* content, std::index_sequence<I...>) {
  using Decoder = util::Result<V> (*)(const Node*);
  // One decoder per alternative in variant order; the index comes from kNames, which has exactly
  // that many entries, so it is always in range.
  static constexpr Decoder decoders[] = {&decode_alternative<V, std::variant_alternative_t<I, V>>...};
  return decoders[index](content);
}

template <class V>
util::Result<V> decode_named(std::string_view name, const Node* content) {
  constexpr auto& names = kNames<V>;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return decode_by_index<V>(i, content, std::make_index_sequence<std::variant_size_v<V>>{});
  std::string expected;
  // Gives "`ShowChanges`, `ShowHistory`, …" in variant order.
  for (const auto& known : names) expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", known);
  return util::fail(fmt::format("unknown variant `{}`, expected one of {}", name, expected));
}

template <class V>
util::Result<V> decode(std::string_view text) {
  const Node root = GC_TRY(read_json(text));
  // A top-level string is the unit form.
  if (root.type == Node::Type::String) return decode_named<V>(root.text, nullptr);
  if (root.type == Node::Type::Object) {
    // {} and objects with two members fail here; a name repeated twice also counts as two members,
    // since the tree keeps both.
    if (root.members.size() != 1)
      return util::fail(fmt::format("invalid {}: expected an object with a single member naming the variant, "
                                    "found {} members",
                                    Vocabulary<V>::name, root.members.size()));
    return decode_named<V>(root.members.front().key, &root.members.front().value);
  }
  // Numbers, booleans, null and arrays at the top level name no variant.
  return util::fail(fmt::format("invalid type: {}, expected enum {}", describe(root), Vocabulary<V>::name));
}

// ---------------------------------------------------------------------------
// Printing.

template <class V>
std::string debug(const V& value) {
  return std::visit(
      [](const auto& alternative) {
        using T = std::remove_cvref_t<decltype(alternative)>;
        std::string out(Spec<T>::name);
        if constexpr (field_count<T> > 0) {
          out += " {";
          // The first field follows a space and later ones a comma, giving "OpenChange { area:
          // \"staged\", path: \"a.txt\" }".
          const char* separator = " ";
          for_each_field<T>([&](const auto& field) {
            const auto& member = alternative.*(field.member);
            out += separator;
            out += field.key;
            out += ": ";
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, std::string>) {
              // Replace invalid bytes so that the text can always be printed.
              out += nlohmann::json(util::lossy_utf8(member)).dump();
            } else {
              // fmt writes booleans as true or false and integers in decimal.
              out += fmt::format("{}", member);
            }
            separator = ", ";
          });
          out += " }";
        }
        return out;
      },
      value);
}

template <class V>
std::string_view name_of(const V& value) {
  // The name comes from the Spec of whichever alternative the value holds.
  return std::visit([](const auto& alternative) { return Spec<std::remove_cvref_t<decltype(alternative)>>::name; },
                    value);
}

}  // namespace

// A case-sensitive exact comparison.
bool is_split_layout(std::string_view layout) { return layout == "split"; }

std::string_view variant_name(const GitClientAction& value) { return name_of(value); }
std::string_view variant_name(const GitClientOperation& value) { return name_of(value); }

util::Result<std::string> to_json_text(const GitClientAction& value) { return encode_text(value); }
util::Result<std::string> to_json_text(const GitClientOperation& value) { return encode_text(value); }

// Plain nlohmann::json keeps object members sorted by key, so this tree can order fields
// differently from the text form, which keeps declaration order.
util::Result<nlohmann::json> to_json_value(const GitClientAction& value) { return encode<nlohmann::json>(value); }

util::Result<GitClientAction> action_from_json(std::string_view text) { return decode<GitClientAction>(text); }
// The same decoding path as action_from_json, with the operation vocabulary's names and decoders.
util::Result<GitClientOperation> operation_from_json(std::string_view text) {
  return decode<GitClientOperation>(text);
}

std::string debug_text(const GitClientAction& value) { return debug(value); }
std::string debug_text(const GitClientOperation& value) { return debug(value); }

}  // namespace app
