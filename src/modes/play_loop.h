// The frame loop as a program plays it: what plays beside the rules (the
// computer player, a peer online, the sound) takes its turn before and after
// every pass, filling the key table or reading the record, and never touches
// a rule. With nothing added it is the classic game, frame for frame.
#pragma once

struct PassHooks {
    // Called before every pass; false holds the pass back (the keys for it
    // are not in yet), and the loop asks again after a short pause, so it may
    // be called more than once for one pass. nullptr: always ready.
    bool (*beforePass)();
    // Called after every pass that ran. nullptr: nothing to do.
    void (*afterPass)();
};

// Adds hooks, called in the order they were added. At most four: one more is a
// programming error, which ends the program with a line on standard error.
void addPassHooks(PassHooks added);

// Forgets every hook, as before a new game in the same process.
void clearPassHooks();

// Start-up as the game does it.
void startPlay();

// One pass with its hooks; answers whether the game goes on. A pass held
// back counts as going on.
bool runPlayPass();

// Start-up and passes until the game ends; the program's exit status.
int runPlay();
