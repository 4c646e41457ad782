// Just enough JSON for the server's API: a writer's quoting, and a reader
// that flattens a document into paths and values ("state.last_seq" = "12",
// "config.subjects.0" = "zendorak.quick.q"), within fixed bounds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct JsonField {
    std::string path;
    std::string value;  // a string's text unquoted; numbers, true, false, null as written
    bool quoted = false;
};

// Deeper documents, or ones with more fields, are refused rather than read.
constexpr std::size_t jsonMaxDepth = 16;
constexpr std::size_t jsonMaxFields = 256;

// `text` quoted as a JSON string.
std::string jsonQuoted(std::string_view text);

// False for anything that is not one whole JSON value within the bounds.
bool readJson(std::string_view text, std::vector<JsonField>& fields);

// The value at `path`, if the document has one there.
const JsonField* jsonField(const std::vector<JsonField>& fields, std::string_view path);
std::optional<std::uint64_t> jsonNumber(const std::vector<JsonField>& fields,
                                        std::string_view path);
