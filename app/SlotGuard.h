#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace oru {

// Qt calls slots, timers and queued functors from its event loop: an exception that leaves
// one ends the program. Every such body in the window runs through one of these.

// Runs `body`; an exception is logged at error level (with `commandName`) and shown in an
// "Error" box over `boxParent` with its text. False when `body` threw.
bool runGuarded(QWidget* boxParent, const char* commandName, const std::function<void()>& body) noexcept;

// An "Error" box with `text` over `boxParent` (may be null) once the event loop runs again:
// for failures found inside an engine frame or a constructor, where a modal box would run the
// event loop, and with it more frames, from within.
void showErrorLater(QWidget* boxParent, const QString& text) noexcept;

} // namespace oru
