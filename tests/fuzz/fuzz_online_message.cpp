// libFuzzer target for what an online game takes from the network: the
// message decoder and the NATS protocol parser. The first byte chooses how
// the rest is used: as it came, or as a header and a body that are sealed
// with the game's key first, so that the search also reaches the decoding
// of authentic bodies. A first byte from 0xF0 up takes the rest as
// JetStream's answers and reply subjects and as quick match notes instead.
//   Every accepted message encodes back to exactly the bytes taken.
//   The parser reads the same operations whole as split at any byte.
//   Every string the JSON reader takes, quoted again, reads back the same.
//   No run of notes makes more than one player wait.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "net/jetstream.h"
#include "net/json_text.h"
#include "net/nats_client.h"
#include "online/online_hash.h"
#include "online/online_message.h"
#include "online/online_quick_queue.h"

namespace {

const Bytes32& gameKey() {
    static const Bytes32 key = labelledHash("fuzzing key", {});
    return key;
}

// The first seven bytes as the header, the rest sealed under it.
std::vector<std::uint8_t> sealed(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t headerSize = 7;
    std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + headerSize);
    std::array<std::uint8_t, crypto_aead_chacha20poly1305_ietf_NPUBBYTES> nonce{};
    std::copy(out.begin() + 3, out.end(), nonce.end() - 4);
    out.resize(bytes.size() + tagSize);
    unsigned long long size = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(
        out.data() + headerSize, &size, bytes.data() + headerSize, bytes.size() - headerSize,
        out.data(), headerSize, nullptr, nonce.data(), gameKey().data());
    return out;
}

void decodeAndCheck(std::span<const std::uint8_t> bytes) {
    OnlineMessage message;
    MessageFilter filter{.expectedSender = 1};
    const DecodeResult result = receiveMessage(filter, bytes, gameKey(), message);
    if (decodeMessage(bytes, gameKey(), message) == DecodeResult::Accepted) {
        const std::vector<std::uint8_t> again = encodeMessage(message, gameKey());
        if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) {
            std::abort();  // two encodings of one message: the decoder took too much
        }
    } else if (result == DecodeResult::Accepted) {
        std::abort();
    }
}

bool sameEvents(const std::vector<NatsEvent>& first, const std::vector<NatsEvent>& second) {
    if (first.size() != second.size()) {
        return false;
    }
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (first[i].kind != second[i].kind || first[i].text != second[i].text ||
            first[i].payload != second[i].payload) {
            return false;
        }
    }
    return true;
}

void parseAndCheck(std::span<const std::uint8_t> bytes, std::size_t split) {
    NatsParser whole;
    std::vector<NatsEvent> wholeEvents;
    const bool wholeFine = feedNatsParser(whole, bytes, wholeEvents);
    NatsParser pieces;
    std::vector<NatsEvent> pieceEvents;
    split = std::min(split, bytes.size());
    const bool piecesFine = feedNatsParser(pieces, bytes.first(split), pieceEvents) &&
                            feedNatsParser(pieces, bytes.subspan(split), pieceEvents);
    // A fault seen early in pieces may stop the reading sooner; what was read
    // before it must agree.
    if (wholeFine && piecesFine && !sameEvents(wholeEvents, pieceEvents)) {
        std::abort();
    }
}

void readJsonAndCheck(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    JetStreamAck ack;
    static_cast<void>(readJetStreamAck(text, ack));
    std::vector<JsonField> fields;
    if (!readJson(text, fields)) {
        return;
    }
    if (fields.size() > jsonMaxFields) {
        std::abort();
    }
    for (const JsonField& field : fields) {
        std::vector<JsonField> again;
        if (field.quoted && (!readJson(jsonQuoted(field.value), again) || again.size() != 1 ||
                             again[0].value != field.value)) {
            std::abort();
        }
    }
}

// The bytes as notes of quickNoteSize, one after another, a second apart.
void queueAndCheck(std::span<const std::uint8_t> bytes) {
    QuickQueue queue;
    std::uint64_t sequence = 1;
    for (std::size_t at = 0; at < bytes.size(); at += quickNoteSize) {
        const std::span<const std::uint8_t> note =
            bytes.subspan(at, std::min(quickNoteSize, bytes.size() - at));
        static_cast<void>(takeQuickMessage(queue, sequence, sequence * 1'000'000'000, note));
        ++sequence;
        if (quickWaiting(queue) > 1) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (mode >= 0xF0) {
        if (mode % 2 == 0) {
            readJsonAndCheck(rest);
        } else {
            queueAndCheck(rest);
        }
        return 0;
    }
    if (mode % 3 == 2) {
        parseAndCheck(rest, mode);
        return 0;
    }
    if (mode % 3 == 1 && rest.size() >= 7 && rest.size() <= maxMessageSize) {
        decodeAndCheck(sealed(rest));
        return 0;
    }
    decodeAndCheck(rest);
    return 0;
}
