// Hooks that exist only for tests and tools: no game code includes this
// header. The surface, the random source and the headless backend implement
// them.
#pragma once

#include <initializer_list>

// While set, createImage fails as if memory had run out.
void setImageCreationFailing(bool failing);

// Queued values are returned by randomUnit, in order, before the generator is
// drawn from again.
void queueRandomUnits(std::initializer_list<double> values);
void clearQueuedRandomUnits();

// What the headless backend was asked for: the frames handed over to be
// shown, every pause added up, and the status endProgram was last given (-1
// before any).
int headlessFramesShown();
int headlessPausedMs();
int headlessEndStatus();
