// Server addresses as players type them: scheme://HOST:PORT.
#include "net/server_address.h"

#include <charconv>

bool splitServerAddress(std::string_view address, std::string& host, int& port, int defaultPort) {
    const std::size_t schemeEnd = address.find("://");
    if (schemeEnd != std::string_view::npos) {
        address.remove_prefix(schemeEnd + 3);
    }
    while (!address.empty() && address.back() == '/') {
        address.remove_suffix(1);
    }
    port = defaultPort;
    const std::size_t colon = address.rfind(':');
    if (colon != std::string_view::npos && address.find(']') == std::string_view::npos) {
        const std::string_view digits = address.substr(colon + 1);
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (error != std::errc() || end != digits.data() + digits.size() || port < 1 ||
            port > 65535) {
            return false;
        }
        address = address.substr(0, colon);
    }
    host = address;
    return !host.empty() && host.find_first_of(" /?#@") == std::string::npos;
}
