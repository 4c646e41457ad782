// A request to leave the online game that comes from outside the frame loop,
// as a signal or a closed window does: the next pass tells the other player
// and ends the program with the status asked for.
#pragma once

// Safe to call from a signal handler.
void requestOnlineLeave(int status);

bool onlineLeaveRequested();
int onlineLeaveStatus();
