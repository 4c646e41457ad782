// TLS over a connected non-blocking socket, through the system's OpenSSL.
#include "backends/sockets/tls_channel.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <array>
#include <climits>
#include <csignal>

namespace {

std::string lastError(const char* what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return what;
    }
    std::array<char, 256> text{};
    ERR_error_string_n(code, text.data(), text.size());
    return std::string(what) + ": " + text.data();
}

bool isIpAddress(const std::string& host) {
    std::array<unsigned char, 16> address{};
    return inet_pton(AF_INET, host.c_str(), address.data()) == 1 ||
           inet_pton(AF_INET6, host.c_str(), address.data()) == 1;
}

// Why the handshake stopped: the certificate's check, when that failed.
void noteHandshakeFailure(TlsChannel& channel) {
    const long verified = SSL_get_verify_result(channel.ssl);
    if (verified != X509_V_OK) {
        channel.untrusted = true;
        channel.failure = X509_verify_cert_error_string(verified);
        ERR_clear_error();
    } else {
        channel.failure = lastError("the TLS handshake failed");
    }
}

// What an SSL call's -1 means: wait for the socket, or a failure.
bool waits(TlsChannel& channel, int result) {
    const int error = SSL_get_error(channel.ssl, result);
    channel.wantsWrite = error == SSL_ERROR_WANT_WRITE;
    return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
}

int clampedSize(std::size_t size) {
    return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

// A client context that checks servers against `trust`, or the system's
// certificates when it is empty; nullptr with `failure` set when it cannot.
SSL_CTX* makeContext(const std::string& trust, std::string& failure) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) {
        failure = lastError("no TLS here");
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    const bool trusting = trust.empty()
                              ? SSL_CTX_set_default_verify_paths(context) == 1
                              : SSL_CTX_load_verify_locations(context, trust.c_str(), nullptr) == 1;
    if (!trusting) {
        failure = trust.empty() ? lastError("cannot read the system's certificates")
                                : "cannot read the certificates in " + trust;
        ERR_clear_error();
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}

}  // namespace

bool beginTls(TlsChannel& channel, int socket, const std::string& host,
              std::string_view trustFile) {
    endTls(channel);
    // A write to a socket the server has closed must be an error to handle,
    // not a signal that ends the game: OpenSSL writes without MSG_NOSIGNAL.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    if (channel.context == nullptr || channel.contextTrusts != trustFile) {
        SSL_CTX_free(channel.context);
        channel.contextTrusts = trustFile;
        channel.context = makeContext(channel.contextTrusts, channel.failure);
        if (channel.context == nullptr) {
            return false;
        }
    }
    channel.ssl = SSL_new(channel.context);
    if (channel.ssl == nullptr || SSL_set_fd(channel.ssl, socket) != 1) {
        channel.failure = lastError("no TLS here");
        return false;
    }
    SSL_set_mode(channel.ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // The certificate must name the host as the player typed it: an address
    // by its IP entry, a name by its DNS entry, which SNI also asks for.
    const bool named =
        isIpAddress(host)
            ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(channel.ssl), host.c_str()) == 1
            : SSL_set1_host(channel.ssl, host.c_str()) == 1 &&
                  SSL_set_tlsext_host_name(channel.ssl, host.c_str()) == 1;
    if (!named) {
        channel.failure = lastError("bad host name for TLS");
        return false;
    }
    SSL_set_connect_state(channel.ssl);
    return true;
}

TlsProgress continueTls(TlsChannel& channel) {
    if (channel.up) {
        return TlsProgress::Done;
    }
    const int result = SSL_connect(channel.ssl);
    if (result == 1) {
        channel.up = true;
        channel.wantsWrite = false;
        return TlsProgress::Done;
    }
    if (result < 0 && waits(channel, result)) {
        return TlsProgress::Waiting;
    }
    noteHandshakeFailure(channel);
    return TlsProgress::Failed;
}

long sendTls(TlsChannel& channel, std::span<const std::uint8_t> bytes) {
    ERR_clear_error();
    const int result = SSL_write(channel.ssl, bytes.data(), clampedSize(bytes.size()));
    if (result > 0) {
        channel.wantsWrite = false;
        return result;
    }
    if (waits(channel, result)) {
        return 0;
    }
    channel.failure = lastError("the TLS connection failed");
    return -1;
}

long receiveTls(TlsChannel& channel, std::span<std::uint8_t> buffer) {
    ERR_clear_error();
    const int result = SSL_read(channel.ssl, buffer.data(), clampedSize(buffer.size()));
    if (result > 0) {
        return result;
    }
    if (waits(channel, result)) {
        return 0;
    }
    if (SSL_get_error(channel.ssl, result) != SSL_ERROR_ZERO_RETURN) {
        channel.failure = lastError("the TLS connection failed");
    }
    return -1;
}

bool tlsHasPending(const TlsChannel& channel) {
    return channel.ssl != nullptr && SSL_pending(channel.ssl) > 0;
}

void endTls(TlsChannel& channel) {
    SSL_free(channel.ssl);
    channel.ssl = nullptr;
    channel.up = false;
    channel.wantsWrite = false;
    channel.untrusted = false;
    channel.failure.clear();
}
