#pragma once
// What travels between the web process extension that carries the page bridge and the shell.
//
// Page -> shell: a user message named kInvokeMessage whose parameter is one string, a JSON object
// {"command": string, "args": any, "url": string, "origin": string}. The extension fills in "url" and
// "origin" from the sending frame itself; the page supplies only the command and its arguments.
// Shell -> page: the reply to that message, "(bs)": true and the result as JSON text, or false and
// the error text as a JSON string.
// Extension -> shell: a user message to the web context named kLogMessage whose parameter is one
// string, a line for the shell's log (the web process cannot reach the program's log sink).
// Shell -> page, while its window is hidden: a user message named kReleaseMemoryMessage without
// parameters; the reply, of the same name, carries "(tt)": the web process's resident bytes before
// and after it gave back what it could.
// Extension -> shell: a user message to the web context named kSpellingWantedMessage without
// parameters, once per page, when a field of the page that checks spelling first gets the focus;
// the shell loads its spelling dictionaries then.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "veld/result.hpp"

namespace veld::bridge {

inline constexpr const char* kInvokeMessage = "veld:invoke";
inline constexpr const char* kReplyFormat = "(bs)";
inline constexpr const char* kLogMessage = "veld:log";
inline constexpr const char* kReleaseMemoryMessage = "veld:release-memory";
inline constexpr const char* kReleaseMemoryReplyFormat = "(tt)";
inline constexpr const char* kSpellingWantedMessage = "veld:spelling-wanted";
inline constexpr std::size_t kMaxCommandBytes = 256;
inline constexpr std::size_t kMaxMessageBytes = std::size_t{64} << 20;
inline constexpr int kMaxArgsDepth = 128;
// Calls of one document waiting for their answers: beyond this a page calling in a tight loop is
// refused at once instead of queueing work the window has to get through before anything else.
inline constexpr int kMaxCallsInFlight = 256;

struct Request {
    std::string command;
    nlohmann::json args;
    std::string url;
    std::string origin;
};

// The JSON reader nests on the stack per level; the page's arguments never need many levels, so
// depth is checked on the raw text first: false when objects and arrays nest deeper than `limit`.
bool nesting_within(std::string_view text, int limit);

// Never throws: anything malformed gives an error text for the page.
Result<Request> decode_request(std::string_view text);

// `args_json` must already be JSON text (the engine's own serialisation of the page's value).
inline std::string encode_request(std::string_view command, std::string_view args_json, std::string_view url,
                                  std::string_view origin) {
    auto quote = [](std::string_view text) {
        return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    std::string text = "{\"command\":" + quote(command) + ",\"args\":";
    text.append(args_json);
    text += ",\"url\":" + quote(url) + ",\"origin\":" + quote(origin) + "}";
    return text;
}

// JSON text for a reply value; invalid UTF-8 in strings is replaced rather than thrown on.
inline std::string encode_value(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace veld::bridge
