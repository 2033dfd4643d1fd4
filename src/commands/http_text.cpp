// The parts of the HTTP side that are text rules, the same whatever client sends the requests.
#include <cstring>
#include <utility>

#include "commands/download_http.hpp"

namespace tarn {

// The table is searched from the top and a code it lacks still gives a text, so callers need no
// range check: 0, the status before any response, becomes "0 <unknown status code>".
std::string http_status_text(long status) {
    static const std::pair<long, const char*> phrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [code, phrase] : phrases) {
        if (code == status) return std::to_string(status) + " " + phrase;
    }
    return std::to_string(status) + " <unknown status code>";
}

bool is_valid_header_value(std::string_view value) {
    for (char c : value) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters. As unsigned they pass, so UTF-8 text is accepted; CR, LF and null are
        // refused.
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
    }
    return true;
}

// Stricter than is_valid_header_value by the bytes from 0x80 up: a UTF-8 "é" (C3 A9) passes there
// and fails here. Blanks are accepted by both.
bool is_visible_ascii(std::string_view value) {
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte >= 0x7F) return false;
    }
    return true;
}

std::string request_url_text(const Url& url) {
    std::string text = url.text;
    // The extra 1 is the "#": with the fragment "top", 4 characters go. A fragment that is present
    // but empty loses just its "#". This relies on the fragment being the end of the text.
    if (url.fragment) text.resize(text.size() - url.fragment->size() - 1);
    // Scheme and authority stay as they are; the rest is where the page's text may carry blanks,
    // quotes or characters outside ASCII.
    std::size_t path_start = text.find("://");
    path_start = path_start == std::string::npos ? 0 : text.find('/', path_start + 3);
    if (path_start == std::string::npos) return text;
    std::string wire = text.substr(0, path_start);
    static constexpr char hex[] = "0123456789ABCDEF";
    for (std::size_t i = path_start; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        // "%" is not in the set, so an existing "%20" is not encoded twice. Bytes are taken one at
        // a time: a blank becomes "%20", and "é" in UTF-8 becomes "%C3%A9".
        bool encode = byte <= 0x20 || byte >= 0x7F || std::strchr("\"<>`{}", byte) != nullptr;
        if (encode) {
            wire += '%';
            wire += hex[byte >> 4];
            wire += hex[byte & 0xF];
        } else {
            wire += static_cast<char>(byte);
        }
    }
    return wire;
}

}  // namespace tarn
