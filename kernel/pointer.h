#pragma once
// Mouse events of the main window, queued for the application's ticks as
// key codes are: the left button pressed, the pointer moved while it is
// held, the button released, and wheel notches.
#include <cstddef>

#include "kernel/state.h"

constexpr std::size_t PointerQueueLimit = 255;

void ResetPointer();

// A window event. Moves that follow each other are merged into the last,
// as are wheel notches; when the queue is full the event is dropped.
void OnPointer(const platform::PointerEvent& event);

bool PointerWaiting();
// The oldest event, removed from the queue; only while PointerWaiting().
platform::PointerEvent NextPointerEvent();
