// The online game's sentences, in the game's two languages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "session/game_session.h"

enum class OnlineText : std::uint8_t {
    Connecting,
    CodeIs,         // followed by the code
    WaitingToJoin,  // the host, before the other player is in
    Joining,        // followed by the code
    AgreeingOnSeed,
    WaitingForOther,
    ReconnectingToServer,  // names the server
    OtherLeft,
    CannotReachServer,
    ServerRefused,
    ServerWentAway,  // names the server
    GameTaken,
    OtherVersion,
    OtherDelay,
    WrongCode,
    OutOfStep,
    ReplayWrittenTo,  // followed by the file
    LeaveWithEsc,
    GoOnWithEscOrQ,
    ServerNeedsTls,        // followed, on a line of its own, by the tls:// address
    UntrustedCertificate,  // followed by the host and what is wrong with the certificate
    OtherPaused,
    WaitingForAnyone,  // a quick player in the queue
    PlayersWaiting,    // followed by how many
    RematchOffer,        // under the online result line
    RematchPlayerReady,  // the same, with the player who has asked in place of '#'
    NoSuchGame,
    OtherGone,
    CatchingUp,
    WatchCodeIs,       // followed by the watch code
    WatchConnecting,   // a spectator, before the first record
    NoGameToWatch,     // no records under that watch code
    WatchedGameEnded,  // every frame of the game has been shown
    WatchWaiting,      // the players' next frames are late
    WatchingLabel,     // the spectator's corner line
};

const char* onlineText(OnlineText text, Language language);

// The sentence with the server's address where it names the server.
std::string onlineSentence(OnlineText text, Language language, std::string_view server);
