/*
 * Turns the text of one bridge call into a Request, or into an error saying what was wrong. Size
 * and nesting are checked on the raw text first, then the JSON is parsed, and last the keys and
 * their types are checked. The Request is filled only once each field has passed.
 */
#include <exception>

#include "detail/bridge_wire.hpp"

namespace veld::bridge {

// Scans without parsing, so text too deep is refused before a JSON tree is built from it. With a
// limit of 2, {"a":[1]} passes and {"a":[[1]]} fails at the third bracket. Unbalanced brackets are
// left to the parser to reject.
bool nesting_within(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') {
                // Skips the escaped character, so that \" does not end the string and brackets
                // after it stay uncounted.
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

namespace {

Result<std::string> string_field(nlohmann::json& object, const char* key, std::size_t limit) {
    auto it = object.find(key);
    if (it == object.end()) return error(std::string("malformed bridge message: no `") + key + "`");
    if (!it->is_string()) return error(std::string("malformed bridge message: `") + key + "` is not a string");
    // Moves the text out of the parsed message, so a field can be read only once.
    std::string value = std::move(it->get_ref<std::string&>());
    if (value.size() > limit) return error(std::string("malformed bridge message: `") + key + "` is too long");
    return value;
}

}  // namespace

Result<Request> decode_request(std::string_view text) {
    if (text.size() > kMaxMessageBytes) return error("the call is too large for the bridge");
    // The message object is itself one level, hence the extra one on top of what the arguments may
    // use.
    if (!nesting_within(text, kMaxArgsDepth + 1)) return error("the arguments are nested too deeply");
    nlohmann::json message;
    try {
        message = nlohmann::json::parse(text.begin(), text.end());
    } catch (const std::exception& failure) {
        return error(std::string("malformed bridge message: ") + failure.what());
    }
    if (!message.is_object()) return error("malformed bridge message: not an object");
    // Four keys in total, with each of the four looked up below required, leaves no room for an
    // unknown one.
    if (message.size() != 4) return error("malformed bridge message: unexpected keys");
    Request request;
    auto command = string_field(message, "command", kMaxCommandBytes);
    if (!command) return error(command.error());
    if (command->empty()) return error("malformed bridge message: empty command name");
    auto url = string_field(message, "url", kMaxMessageBytes);
    if (!url) return error(url.error());
    auto origin = string_field(message, "origin", kMaxMessageBytes);
    if (!origin) return error(origin.error());
    auto args = message.find("args");
    if (args == message.end()) return error("malformed bridge message: no `args`");
    request.command = std::move(*command);
    request.url = std::move(*url);
    request.origin = std::move(*origin);
    request.args = std::move(*args);
    return request;
}

}  // namespace veld::bridge
