// A recursive reader over a string view: objects and arrays become path
// prefixes, scalars become fields.
#include "net/json_text.h"

#include <algorithm>
#include <charconv>

namespace {

// The cursor over `text`, and the caller's vector to which each scalar's path and value are
// appended.
struct JsonReader {
    std::string_view text;
    std::size_t at = 0;
    std::vector<JsonField>* fields = nullptr;
};

// Only the four JSON whitespace characters are skipped.
void skipSpace(JsonReader& reader) {
    while (reader.at < reader.text.size() &&
           (reader.text[reader.at] == ' ' || reader.text[reader.at] == '\t' ||
            reader.text[reader.at] == '\n' || reader.text[reader.at] == '\r')) {
        ++reader.at;
    }
}

// Skips whitespace first; on a mismatch the cursor stays past that whitespace, so a caller may try
// another character next.
bool take(JsonReader& reader, char wanted) {
    skipSpace(reader);
    if (reader.at < reader.text.size() && reader.text[reader.at] == wanted) {
        ++reader.at;
        return true;
    }
    return false;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Escapes below U+0080 are decoded; others are kept as a '?', as nothing
// this reader serves needs them.
bool readString(JsonReader& reader, std::string& out) {
    // Appends to `out` without clearing it. A raw control character, an unknown escape or a
    // missing closing quote fails.
    if (!take(reader, '"')) {
        return false;
    }
    while (reader.at < reader.text.size()) {
        const char c = reader.text[reader.at++];
        if (c == '"') {
            return true;
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (reader.at >= reader.text.size()) {
            return false;
        }
        const char escaped = reader.text[reader.at++];
        switch (escaped) {
            case '"':
            case '\\':
            case '/':
                out += escaped;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                if (reader.text.size() - reader.at < 4) {
                    return false;
                }
                int code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = hexValue(reader.text[reader.at++]);
                    if (digit < 0) {
                        return false;
                    }
                    code = code * 16 + digit;
                }
                // A surrogate pair, being two escapes, adds two '?'.
                out += code < 0x80 ? static_cast<char>(code) : '?';
                break;
            }
            default:
                return false;
        }
    }
    return false;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Gathers the longest run that could be a literal or a number; readScalar then checks it, so "tru"
// or "1-2" fails.
bool isScalarChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || c == '-' || c == '+' || c == '.' || c == 'E';
}

// A JSON number: -?digits(.digits)?([eE][+-]?digits)?
bool isNumber(std::string_view text) {
    std::size_t at = 0;
    auto digits = [&text, &at] {
        const std::size_t start = at;
        while (at < text.size() && isDigit(text[at])) {
            ++at;
        }
        return at > start;
    };
    if (at < text.size() && text[at] == '-') {
        ++at;
    }
    if (!digits()) {
        return false;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (!digits()) {
            return false;
        }
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        if (!digits()) {
            return false;
        }
    }
    return at == text.size();
}

// An empty run, as where a value is missing before '}' or ',', fails.
bool readScalar(JsonReader& reader, std::string& out) {
    skipSpace(reader);
    const std::size_t start = reader.at;
    while (reader.at < reader.text.size() && isScalarChar(reader.text[reader.at])) {
        ++reader.at;
    }
    out = reader.text.substr(start, reader.at - start);
    return out == "true" || out == "false" || out == "null" || isNumber(out);
}

// Past jsonMaxFields the value is refused, which fails the whole read, since readJson then clears
// every field.
bool addField(JsonReader& reader, const std::string& path, std::string value, bool quoted) {
    if (reader.fields->size() >= jsonMaxFields) {
        return false;
    }
    reader.fields->push_back({path, std::move(value), quoted});
    return true;
}

// Example: prefix "config" and name "subjects" give "config.subjects"; an empty prefix leaves the
// name alone.
std::string joined(const std::string& prefix, std::string_view name) {
    return prefix.empty() ? std::string(name) : prefix + "." + std::string(name);
}

// Declared ahead because objects and arrays recurse through it.
bool readValue(JsonReader& reader, const std::string& path, std::size_t depth);

// The '{' is already taken, and an empty object adds no field. A comma must be followed by another
// member, so {"a":1,} fails. A repeated name adds a second field that jsonField never finds.
bool readObject(JsonReader& reader, const std::string& path, std::size_t depth) {
    if (take(reader, '}')) {
        return true;
    }
    do {
        std::string name;
        if (!readString(reader, name) || !take(reader, ':') ||
            !readValue(reader, joined(path, name), depth + 1)) {
            return false;
        }
    } while (take(reader, ','));
    return take(reader, '}');
}

// Elements take their index as the path's last part: the second subject is "config.subjects.1".
bool readArray(JsonReader& reader, const std::string& path, std::size_t depth) {
    if (take(reader, ']')) {
        return true;
    }
    std::size_t index = 0;
    do {
        if (!readValue(reader, joined(path, std::to_string(index++)), depth + 1)) {
            return false;
        }
    } while (take(reader, ','));
    return take(reader, ']');
}

bool readValue(JsonReader& reader, const std::string& path, std::size_t depth) {
    // Each nested member adds one to depth, so a value nested jsonMaxDepth deep fails instead of
    // recursing further.
    if (depth >= jsonMaxDepth) {
        return false;
    }
    skipSpace(reader);
    if (take(reader, '{')) {
        return readObject(reader, path, depth);
    }
    if (take(reader, '[')) {
        return readArray(reader, path, depth);
    }
    std::string value;
    if (reader.at < reader.text.size() && reader.text[reader.at] == '"') {
        return readString(reader, value) && addField(reader, path, std::move(value), true);
    }
    return readScalar(reader, value) && addField(reader, path, std::move(value), false);
}

}  // namespace

std::string jsonQuoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            constexpr std::string_view hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            out += hex[static_cast<unsigned char>(c) & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The whole text must be one value with only whitespace after it; on any failure `fields` is left
// empty.
bool readJson(std::string_view text, std::vector<JsonField>& fields) {
    fields.clear();
    JsonReader reader{text, 0, &fields};
    if (!readValue(reader, "", 0)) {
        fields.clear();
        return false;
    }
    skipSpace(reader);
    if (reader.at != text.size()) {
        fields.clear();
        return false;
    }
    return true;
}

// A linear search that returns the first field with exactly this path.
const JsonField* jsonField(const std::vector<JsonField>& fields, std::string_view path) {
    const auto found = std::find_if(fields.begin(), fields.end(),
                                    [path](const JsonField& field) { return field.path == path; });
    return found == fields.end() ? nullptr : &*found;
}

// Only an unquoted field of plain decimal digits within 64 bits gives a number; "-1", "1.5", "1e3"
// and "true" give nullopt.
std::optional<std::uint64_t> jsonNumber(const std::vector<JsonField>& fields,
                                        std::string_view path) {
    const JsonField* field = jsonField(fields, path);
    if (field == nullptr || field->quoted) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    const auto [end, error] =
        std::from_chars(field->value.data(), field->value.data() + field->value.size(), number);
    if (error != std::errc() || end != field->value.data() + field->value.size()) {
        return std::nullopt;
    }
    return number;
}
