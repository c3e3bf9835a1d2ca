// Builds the JsonNode tree of a JSON text through nlohmann's SAX parser, which is iterative, so
// deep input cannot exhaust the stack; the builder refuses nesting past the depth limit. Places
// come from an input iterator that records how far the parser has read.

#include "mail_core/json_reader.hpp"
#include "mail_core/json_syntax.hpp"

#include <nlohmann/json.hpp>

#include <iterator>
#include <optional>

namespace ombrelin::core {

namespace {

// parse_json_tree refuses this mark before any parsing starts.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Reports through `furthest` the first character not yet read.
class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // furthest points at a pointer shared with the TreeBuilder, and each increment stores the new
    // position there, so the builder sees how far the parser has read while it handles each event.
    TrackingIterator(const char* position, const char** furthest) : position_(position), furthest_(furthest) {}

    reference operator*() const { return *position_; }
    TrackingIterator& operator++() {
        // The stored position is one past the character just consumed, which is the number of
        // characters read.
        ++position_;
        *furthest_ = position_;
        return *this;
    }
    // The postfix form goes through the prefix operator, so it updates furthest too.
    TrackingIterator operator++(int) {
        TrackingIterator before = *this;
        ++*this;
        return before;
    }
    // Only positions are compared, so the end iterator matches once the parser has consumed every
    // character.
    bool operator==(const TrackingIterator& other) const { return position_ == other.position_; }

private:
    const char* position_;
    const char** furthest_;
};

// These characters can end a JSON number; number_end uses them to tell whether the parser stopped
// on the last digit of the text.
bool is_number_character(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

// Maps nlohmann's exception text to the reported message by substring, so the order of the checks
// matters: an unterminated object matches "unexpected end of input" and becomes "EOF while parsing
// an object" before the generic object case can apply.
std::string json_syntax_message(std::string_view what) {
    if (contains(what, "number overflow")) return "number out of range";
    if (contains(what, "missing closing quote")) return "EOF while parsing a string";
    if (contains(what, "unexpected end of input")) {
        if (contains(what, "while parsing object")) return "EOF while parsing an object";
        if (contains(what, "while parsing array")) return "EOF while parsing a list";
        return "EOF while parsing a value";
    }
    // A strict read that found more after the value.
    if (contains(what, "expected end of input")) return "trailing characters";
    if (contains(what, "control character")) return "control character (\\u0000-\\u001F) found while parsing a string";
    if (contains(what, "ill-formed UTF-8")) return "invalid unicode code point";
    if (contains(what, "invalid string")) return "invalid escape";
    if (contains(what, "invalid number")) return "invalid number";
    // The key and separator cases come before the plain object case because "while parsing object"
    // is a substring of both.
    if (contains(what, "while parsing object key")) return "key must be a string";
    if (contains(what, "while parsing object separator")) return "expected `:`";
    if (contains(what, "while parsing array")) return "expected `,` or `]`";
    if (contains(what, "while parsing object")) return "expected `,` or `}`";
    return "expected value";
}

namespace {

// Builds the tree from SAX events. Each value event makes a node and places it with add, start
// events push the new container onto open_, and end events pop it. All offsets are read from the
// shared furthest pointer.
class TreeBuilder {
public:
    // furthest is a reference to the pointer that TrackingIterator updates, so read_so_far always
    // reflects the parser's current position.
    TreeBuilder(std::string_view text, const char* const& furthest)
        : text_(text), furthest_(furthest), context_(JsonReadContext::for_text(text)) {}

    bool null() { return add(JsonNode{}, read_so_far()); }
    bool boolean(bool value) {
        JsonNode node;
        node.kind = JsonKind::boolean;
        node.boolean = value;
        return add(std::move(node), read_so_far());
    }
    bool number_integer(std::int64_t value) {
        JsonNode node;
        node.kind = JsonKind::integer;
        node.negative = value < 0;
        node.magnitude = node.negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        // Numbers take their end from number_end because the parser reads one character past a
        // number.
        return add(std::move(node), number_end());
    }
    bool number_unsigned(std::uint64_t value) {
        JsonNode node;
        node.kind = JsonKind::integer;
        node.magnitude = value;
        return add(std::move(node), number_end());
    }
    // Integers beyond 64 bits arrive here too; they keep their digits so that they are neither
    // rounded nor mistaken for fractions.
    bool number_float(double value, const std::string& lexeme) {
        JsonNode node;
        // A lexeme with no '.', 'e' or 'E' is an integer too large for 64 bits;
        // "18446744073709551616" becomes a big_integer holding those digits.
        if (lexeme.find_first_of(".eE") == std::string::npos) {
            node.kind = JsonKind::big_integer;
            node.text = lexeme;
        } else {
            node.kind = JsonKind::floating;
            node.floating = value;
        }
        return add(std::move(node), number_end());
    }
    bool string(std::string& value) {
        JsonNode node;
        node.kind = JsonKind::string;
        node.text = std::move(value);
        return add(std::move(node), read_so_far());
    }
    // Returning false stops the parse, and finish then reports "expected value".
    bool binary(nlohmann::json::binary_t&) { return false; }

    bool start_object(std::size_t) { return open(JsonKind::object); }
    bool start_array(std::size_t) { return open(JsonKind::array); }
    bool key(std::string& name) {
        last_end_ = read_so_far();
        // The member is pushed with an empty value that the next add fills; the name's end is kept
        // for error positions such as unknown enum variants.
        open_.back()->members.push_back(JsonMember{std::move(name), last_end_, JsonNode{}});
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
        // The stored error takes precedence in finish over the generic "expected value".
        error_ = context_.error_at(position, json_syntax_message(error.what()));
        return false;
    }

    JsonResult<JsonNode> finish(bool parsed) {
        if (error_) return std::unexpected(std::move(*error_));
        // A parse stopped without a stored error, or one that produced no root, fails at the
        // current position.
        if (!parsed || !root_) return context_.fail_at(read_so_far(), "expected value");
        return std::move(*root_);
    }

private:
    std::size_t read_so_far() const { return static_cast<std::size_t>(furthest_ - text_.data()); }

    // The parser reads one character past a number unless the text ends with it.
    std::size_t number_end() const {
        const std::size_t read = read_so_far();
        if (read == text_.size() && read > 0 && is_number_character(text_[read - 1])) return read;
        return read - 1;
    }

    // The first character of the next value: past blanks and the separators that have no event.
    std::size_t next_value_begin() const {
        // After the key in {"a": 1} the scan starts at the key's end and skips ':' and ' ' to
        // reach the 1.
        std::size_t pos = last_end_;
        while (pos < text_.size() && std::string_view(" \t\n\r,:").find(text_[pos]) != std::string_view::npos) ++pos;
        return pos;
    }

    // Places the node as the root when no container is open, appends it to an open array, or
    // stores it as the value of the member that key pushed. The returned pointer stays valid while
    // its container is open, because only the innermost open container gains children.
    JsonNode* add(JsonNode node, std::size_t end) {
        node.begin = next_value_begin();
        node.end = end;
        last_end_ = end;
        if (open_.empty()) {
            root_ = std::move(node);
            return &*root_;
        }
        JsonNode& parent = *open_.back();
        if (parent.kind == JsonKind::array) {
            parent.elements.push_back(std::move(node));
            return &parent.elements.back();
        }
        parent.members.back().value = std::move(node);
        return &parent.members.back().value;
    }

    bool open(JsonKind kind) {
        // open_.size() is the number of enclosing containers, so a container at depth
        // json_max_depth is refused with the recursion error.
        if (open_.size() >= json_max_depth) {
            error_ = context_.error_at(read_so_far(), "recursion limit exceeded");
            return false;
        }
        JsonNode node;
        node.kind = kind;
        // The end set here is provisional; close overwrites it when the closing bracket is read.
        open_.push_back(add(std::move(node), read_so_far()));
        return true;
    }

    bool close() {
        // Updating last_end_ makes the next sibling's begin scan start after the bracket.
        last_end_ = read_so_far();
        open_.back()->end = last_end_;
        open_.pop_back();
        return true;
    }

    std::string_view text_;
    const char* const& furthest_;
    JsonReadContext context_;
    std::optional<JsonNode> root_;
    std::vector<JsonNode*> open_;
    // End of the last value, key or container, from which next_value_begin scans.
    std::size_t last_end_ = 0;
    std::optional<JsonError> error_;
};

}  // namespace

JsonResult<JsonNode> parse_json_tree(std::string_view text) {
    // nlohmann skips a byte order mark; JSON text allows only blanks before the value.
    if (text.starts_with(byte_order_mark)) return JsonReadContext::for_text(text).fail_at(1, "expected value");
    const char* furthest = text.data();
    TreeBuilder builder(text, furthest);
    // The arguments after the builder select JSON input, no strict end check and no comments, so
    // parsing stops after the first value and check_json_end judges any trailing text.
    const bool parsed = nlohmann::json::sax_parse(TrackingIterator(text.data(), &furthest),
                                                  TrackingIterator(text.data() + text.size(), &furthest), &builder,
                                                  nlohmann::json::input_format_t::json, false, false);
    return builder.finish(parsed);
}

std::expected<void, JsonError> check_json_end(std::string_view text, const JsonNode& root) {
    // Any byte other than a blank after the root's end counts as trailing; pos + 1 makes the
    // reported column point at that byte.
    for (std::size_t pos = root.end; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            return JsonReadContext::for_text(text).fail_at(pos + 1, "trailing characters");
        }
    }
    return {};
}

}  // namespace ombrelin::core
