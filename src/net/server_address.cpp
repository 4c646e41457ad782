// Server addresses as players type them: scheme://HOST:PORT[/PATH].
#include "net/server_address.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace {

// Pairs each scheme's typed name with its value, so one table serves both parsing by name and
// writing a name back for a value.
struct SchemeName {
    std::string_view name;
    ServerScheme scheme;
};

constexpr std::array<SchemeName, 4> schemes = {{
    {"nats", ServerScheme::Nats},
    {"tls", ServerScheme::Tls},
    {"ws", ServerScheme::WebSocket},
    {"wss", ServerScheme::SecureWebSocket},
}};

// A WebSocket address goes to the browser as it is, so a missing port is the
// browser's: 80 or 443.
int defaultPort(ServerScheme scheme) {
    switch (scheme) {
        case ServerScheme::WebSocket:
            return 80;
        case ServerScheme::SecureWebSocket:
            return 443;
        default:
            return natsDefaultPort;
    }
}

// The whole text must be a decimal number from 1 to 65535: an empty port, "0", "70000", "-1" or
// "80x" all fail.
bool readPort(std::string_view digits, int& port) {
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    return error == std::errc() && end == digits.data() + digits.size() && port >= 1 &&
           port <= 65535;
}

}  // namespace

bool parseServerAddress(std::string_view address, ServerAddress& parsed) {
    parsed = ServerAddress{};
    const std::size_t schemeEnd = address.find("://");
    if (schemeEnd != std::string_view::npos) {
        const std::string_view name = address.substr(0, schemeEnd);
        const auto* known = std::find_if(schemes.begin(), schemes.end(),
                                         [name](const SchemeName& s) { return s.name == name; });
        if (known == schemes.end()) {
            return false;
        }
        parsed.scheme = known->scheme;
        address.remove_prefix(schemeEnd + 3);
    }
    const bool webSocket =
        parsed.scheme == ServerScheme::WebSocket || parsed.scheme == ServerScheme::SecureWebSocket;
    const std::size_t slash = address.find('/');
    if (slash != std::string_view::npos) {
        std::string_view path = address.substr(slash);
        address = address.substr(0, slash);
        if (webSocket && path != "/") {
            parsed.path = path;
        } else if (path.find_first_not_of('/') != std::string_view::npos) {
            return false;
        }
    }
    // The scheme's own port is set first; the branches below replace it only when the address
    // names one.
    parsed.port = defaultPort(parsed.scheme);
    std::string_view host = address;
    // A bracketed IPv6 host: "[::1]:4222" gives host "::1" and port 4222, "[::1]" keeps the
    // default port, and anything after ']' other than ":PORT" fails.
    if (address.starts_with('[')) {
        const std::size_t close = address.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        host = address.substr(1, close - 1);
        const std::string_view rest = address.substr(close + 1);
        if (!rest.empty() && (!rest.starts_with(':') || !readPort(rest.substr(1), parsed.port))) {
            return false;
        }
    } else if (const std::size_t colon = address.rfind(':'); colon != std::string_view::npos) {
        if (!readPort(address.substr(colon + 1), parsed.port)) {
            return false;
        }
        host = address.substr(0, colon);
    }
    parsed.host = host;
    // The host must be non-empty and free of spaces, '/', '?', '#', '@' and brackets, so
    // "user@HOST" is refused.
    return !host.empty() && host.find_first_of(" /?#@[]") == std::string_view::npos &&
           parsed.path.find_first_of(" #") == std::string::npos;
}

std::string addressWithScheme(const ServerAddress& address, ServerScheme scheme) {
    const auto* named = std::find_if(schemes.begin(), schemes.end(),
                                     [scheme](const SchemeName& s) { return s.scheme == scheme; });
    const bool ipv6 = address.host.find(':') != std::string::npos;
    return std::string(named->name) + "://" + (ipv6 ? "[" + address.host + "]" : address.host) +
           ":" + std::to_string(address.port) + address.path;
}

std::string pageDefaultServer(std::string_view pageProtocol, std::string_view pageHost) {
    const bool secure = pageProtocol == "https:" || pageProtocol == "https";
    const std::string host = pageHost.empty() ? std::string("127.0.0.1") : std::string(pageHost);
    const bool ipv6 = host.find(':') != std::string::npos && !host.starts_with('[');
    return std::string(secure ? "wss://" : "ws://") + (ipv6 ? "[" + host + "]" : host) + ":" +
           std::to_string(webSocketDefaultPort);
}
