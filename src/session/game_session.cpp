// The record itself: static storage, so it is zero-filled before the first frame.
#include "session/game_session.h"

GameSession game;
