#include "flag_fetch_line.hpp"

namespace ombrelin::proto {
namespace {

// ATOM-CHAR as the general parser reads it: any CHAR except atom-specials ( ) { SP CTL % * " \ ]
bool is_atom_char(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) return false;
    switch (c) {
    case '(': case ')': case '{': case ' ': case '%': case '*': case '"': case '\\': case ']': return false;
    default: return true;
    }
}

class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    bool take(std::string_view expected) {
        if (text_.substr(position_, expected.size()) != expected) return false;
        position_ += expected.size();
        return true;
    }

    bool at(char c) const { return position_ < text_.size() && text_[position_] == c; }

    // 1*DIGIT that fits 32 bits.
    std::optional<std::uint32_t> number() {
        const std::size_t start = position_;
        std::uint64_t value = 0;
        while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(text_[position_++] - '0');
            if (value > 0xffffffffULL) return std::nullopt;
        }
        if (position_ == start) return std::nullopt;
        return static_cast<std::uint32_t>(value);
    }

    // A flag: "\*", or an optional backslash and an atom.
    std::optional<std::string_view> flag() {
        const std::size_t start = position_;
        if (at('\\')) {
            ++position_;
            if (at('*')) return text_.substr(start, ++position_ - start);
        }
        const std::size_t atom = position_;
        while (position_ < text_.size() && is_atom_char(text_[position_])) ++position_;
        if (position_ == atom) return std::nullopt;
        return text_.substr(start, position_ - start);
    }

    bool at_line_end() const { return text_.substr(position_) == "\r\n" || text_.substr(position_) == "\n"; }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

// What flags_from_fetch and keywords_from_fetch make of one flag.
void add_flag(FlagFetchLine& line, std::string_view flag) {
    if (flag == "\\Seen") {
        line.flags.seen = true;
    } else if (flag == "\\Flagged") {
        line.flags.flagged = true;
    } else if (flag == "\\Answered") {
        line.flags.answered = true;
    } else if (flag == "\\Draft") {
        line.flags.draft = true;
    } else if (flag == "\\Deleted") {
        line.flags.deleted = true;
    } else if (!flag.starts_with('\\')) {
        line.keywords.emplace_back(flag);
    }
}

bool read_flags(LineReader& reader, FlagFetchLine& line) {
    line.has_flags = true;
    if (!reader.take("(")) return false;
    for (bool first = true; !reader.at(')'); first = false) {
        if (!first && !reader.take(" ")) return false;
        const auto flag = reader.flag();
        if (!flag) return false;
        add_flag(line, *flag);
    }
    return reader.take(")");
}

}  // namespace

std::optional<FlagFetchLine> read_flag_fetch_line(std::string_view response) {
    LineReader reader(response);
    if (!reader.take("* ") || !reader.number() || !reader.take(" FETCH (")) return std::nullopt;
    FlagFetchLine line;
    bool has_uid = false;
    for (bool first = true; !reader.at(')'); first = false) {
        if (!first && !reader.take(" ")) return std::nullopt;
        if (reader.take("UID ")) {
            const auto uid = reader.number();
            if (!uid) return std::nullopt;
            line.uid = *uid;
            has_uid = true;
        } else if (!reader.take("FLAGS ") || !read_flags(reader, line)) {
            return std::nullopt;
        }
    }
    if (!has_uid || !reader.take(")") || !reader.at_line_end()) return std::nullopt;
    return line;
}

}  // namespace ombrelin::proto
