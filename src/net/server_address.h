// Server addresses as players type them: scheme://HOST:PORT, and for the
// page's WebSocket scheme://HOST:PORT/PATH (a server behind a web proxy).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// nats:// (or no scheme) is plain TCP, tls:// TCP with TLS after the
// server's first line; ws:// and wss:// are the page's WebSockets.
enum class ServerScheme : std::uint8_t { Nats, Tls, WebSocket, SecureWebSocket };

struct ServerAddress {
    ServerScheme scheme = ServerScheme::Nats;
    std::string host;  // without the brackets of an IPv6 address
    int port = 0;      // the scheme's own when none is given
    std::string path;  // ws:// and wss:// only, with its leading '/'; may be empty
};

constexpr int natsDefaultPort = 4222;
constexpr int webSocketDefaultPort = 4223;

// False for an address with no host, a bad port, an unknown scheme, or a
// path where the scheme takes none.
bool parseServerAddress(std::string_view address, ServerAddress& parsed);

// The same address under another scheme, as `use tls://HOST:PORT` suggests.
std::string addressWithScheme(const ServerAddress& address, ServerScheme scheme);

// The page's server when its address names none: the page's own host on the
// WebSocket port, over wss:// when the page itself came over https (a page
// from https may not open a plain ws://).
std::string pageDefaultServer(std::string_view pageProtocol, std::string_view pageHost);
