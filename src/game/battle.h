// The life cycle of a battle: how one begins and how it is left, with the
// resets that go with each.
#pragma once

// Space on the title screen: a new battlefield, then every player's aim, the
// turn, the shot and the camera start afresh, and the state is Battle. The
// title texts of this frame are cleared away.
void beginBattle();

// Q or a fall has ended the battle in this frame when the state is no longer
// Battle: both fortresses leave the impact tests, the shot stops, every spark
// goes out and the world picture is released. Runs right after the flight
// step, so nothing later in the frame sees the old battle.
void leaveEndedBattle();
