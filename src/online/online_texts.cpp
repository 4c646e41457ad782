// Every online sentence, Hungarian first as the game's other texts, in the
// characters the game's font has.
#include "online/online_texts.h"

#include <array>
#include <string_view>

namespace {

// One sentence in the two languages, as C strings that last the whole program.
struct Wording {
    const char* hungarian;
    const char* english;
};

// The array is indexed by the OnlineText value, so the entries must stay in the enum's order and
// match its 35 values one for one. Two keys may share the same wording, as WaitingToJoin and
// WaitingForOther do.
constexpr std::array<Wording, 35> wordings = {{
    {"Kapcsolodas a szerverhez...", "Connecting to the server..."},
    {"A jatek kodja: ", "The code of this game: "},
    {"Varakozas a masik jatekosra...", "Waiting for the other player..."},
    {"Csatlakozas a jatekhoz: ", "Joining the game "},
    {"Megegyezes a csatamezorol...", "Agreeing on the battlefield..."},
    {"Varakozas a masik jatekosra...", "Waiting for the other player..."},
    {"Megszakadt a kapcsolat a szerverrel (@), ujra probalom...",
     "Lost the server @; trying again..."},
    {"A masik jatekos kilepett.", "The other player has left."},
    {"A szerver nem erheto el.", "Cannot reach the server."},
    {"A szerver visszautasitotta a kapcsolatot.", "The server refused the connection."},
    {"A szerver (@) elerhetetlenne valt.", "The server @ has gone away."},
    {"Ez a jatek mar elkezdodott, vagy nincs ilyen kod.",
     "This game has already started, or there is no such code."},
    {"A masik jatekos mas valtozatot hasznal.", "The other player runs another version."},
    {"A masik jatekos mas bemeneti kesleltetessel jatszana.",
     "The other player's game uses another input delay."},
    {"A ket kod nem egyezett; ez a kod tobbe nem hasznalhato.",
     "The codes did not match; this code cannot be used again."},
    {"A ket jatek elszakadt egymastol, a jatek leallt.",
     "The two games went out of step; the game has stopped."},
    {"Visszajatszas: ", "Replay written to "},
    {"Kilepes: <ESC>", "Leave: <ESC>"},
    {"Tovabb: <ESC> vagy <Q>", "Go on: <ESC> or <Q>"},
    {"A szerver csak TLS-sel fogad, igy csatlakozz:", "The server requires TLS: use"},
    {"A szerver tanusitvanya nem megbizhato:", "The server's certificate is not trusted:"},
    {"A masik jatekos szunetelteti a jatekot...", "The other player has paused the game..."},
    {"Varakozas barkire, aki jatszana...", "Waiting for anyone to play with..."},
    {"Varakozok ezen a szerveren: ", "Players waiting on this server: "},
    {"Visszavago: <SZOKOZ>", "Rematch: <SPACE>"},
    {"Visszavago: <SZOKOZ>; a(z) # jatekos mar kesz", "Rematch: <SPACE>; the # player is ready"},
    {"Ezzel a koddal nem var jatek: veget ert, vagy nem is volt.",
     "No game is waiting with this code: it has ended, or never was."},
    {"A masik jatekos jateka bezarult; ugyanazzal a koddal visszaterhet...",
     "The other player's game has closed; it may come back with the same code..."},
    {"Utolerem a jatekot...", "Catching up with the game..."},
    {"Nezok kodja: ", "Watch code: "},
    {"Varakozas a jatek kezdetere...", "Waiting for the game to start..."},
    {"Nincs ilyen nezheto jatek a szerveren.", "There is no game to watch with this code."},
    {"A jatek veget ert.", "The game has ended."},
    {"Varakozas a jatekosokra...", "Waiting for the players..."},
    {"NEZO", "WATCHING"},
}};

// Marks the place of the server's address in a sentence; only onlineSentence fills it.
constexpr char serverMark = '@';

}  // namespace

const char* onlineText(OnlineText text, Language language) {
    // No bounds check: `text` must be one of the enum's values.
    const Wording& wording = wordings[static_cast<std::size_t>(text)];
    // Any language other than Hungarian gets the English wording.
    return language == Language::Hungarian ? wording.hungarian : wording.english;
}

std::string onlineSentence(OnlineText text, Language language, std::string_view server) {
    // Copied into a std::string so that the replacement does not touch the shared table.
    std::string sentence = onlineText(text, language);
    const std::size_t mark = sentence.find(serverMark);
    // Only the first '@' is replaced; a sentence without one comes back unchanged, and '#' is not
    // touched here.
    if (mark != std::string::npos) {
        sentence.replace(mark, 1, server);
    }
    return sentence;
}
