// Server addresses as players type them: scheme://HOST:PORT.
#pragma once

#include <string>
#include <string_view>

// HOST and PORT of scheme://HOST:PORT (the scheme and the port optional);
// false for an address that names no host or a bad port.
bool splitServerAddress(std::string_view address, std::string& host, int& port, int defaultPort);
