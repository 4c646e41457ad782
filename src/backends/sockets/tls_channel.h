// TLS over a connected non-blocking socket, through the system's OpenSSL.
// Nothing here waits: each call does what the socket allows and says
// whether it must be called again once the socket is readable or writable.
#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct TlsChannel {
    // Kept from one connection to the next: reading the system's certificates
    // takes tens of milliseconds, too long to do again at every reconnection.
    SSL_CTX* context = nullptr;
    std::string contextTrusts;  // the trust file the context was made with
    SSL* ssl = nullptr;
    bool up = false;          // the handshake is done
    bool wantsWrite = false;  // the last call waits for the socket to take bytes
    bool untrusted = false;   // the failure is the server's certificate
    std::string failure;      // what went wrong, once something has
};

// Prepares the handshake with `host` (its name for SNI and the certificate's
// check), trusting the CA certificates in `trustFile`, or the system's when
// it is empty; false with `failure` set when it cannot.
bool beginTls(TlsChannel& channel, int socket, const std::string& host, std::string_view trustFile);

enum class TlsProgress : std::uint8_t { Done, Waiting, Failed };

// Takes the handshake as far as the socket allows.
TlsProgress continueTls(TlsChannel& channel);

// Bytes sent (0: the socket is full for now); -1 when the channel failed.
long sendTls(TlsChannel& channel, std::span<const std::uint8_t> bytes);

// Bytes received (0: none yet); -1 when the channel closed or failed.
long receiveTls(TlsChannel& channel, std::span<std::uint8_t> buffer);

// Whether decrypted bytes wait inside the channel, which poll cannot see.
bool tlsHasPending(const TlsChannel& channel);

// Ends the connection's TLS; the context stays for the next one.
void endTls(TlsChannel& channel);
